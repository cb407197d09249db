/*
 * Lists the commands granted to the main window, each as the full text that Bridge::dispatch looks
 * up.
 */
#include "bridge/capabilities.h"

namespace corvane::bridge {

Grants main_window_grants() {
  // Entries match exactly, without wildcards, so a new plug-in command is refused until its own
  // full name is granted.
  return {
      "plugin:http|fetch",
      "plugin:http|fetch_append_body",
      "plugin:http|fetch_send",
      "plugin:http|fetch_read_body",
      "plugin:http|fetch_cancel",
      "plugin:http|fetch_cancel_body",
      "plugin:updater|check",
      "plugin:updater|download",
      "plugin:updater|install",
      "plugin:updater|download_and_install",
      "plugin:process|restart",
      "plugin:resources|close",
      "plugin:keyring|get",
      "plugin:keyring|set",
      "plugin:keyring|delete",
      "plugin:desktop|open_outside",
      "plugin:desktop|listen",
      "plugin:desktop|notify",
  };
}

}  // namespace corvane::bridge
