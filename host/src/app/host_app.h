#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/capabilities.h"
#include "bridge/plugin_registry.h"
#include "config/app_config.h"

namespace corvane::app {

// Additions a test build makes to a run; the product passes none.
struct HostHooks {
  std::optional<std::string> server_url;
  std::string extra_ca_pem;
  bridge::Grants extra_grants;
  std::vector<bridge::PluginFactory> extra_plugins;
  std::vector<std::string> page_scripts_at_end;
  // Replaces the launch of the user's default program for outside addresses.
  std::function<bool(const std::string& url, std::string& error)> opener;
  // Replaces the instance name (one per user and display).
  std::optional<std::string> instance_name;
  // Told of each byte answer handed to the page apart from its answer.
  std::function<void(std::size_t bytes)> on_page_bytes;
  // Replaces the print dialog.
  std::function<void()> on_print;
};

// Runs the desktop host: builds the bridge with its plug-ins (http, updater,
// process, keyring, in that order, then desktop), opens the main window on
// the embedded interface and runs until the window closes. When another
// instance runs for this user and display, hands it `arguments` (mailto
// addresses) and returns 0 at once. Returns the exit status; on a failed
// start returns non-zero with `error` set.
int run_host(const config::AppConfig& config, const std::vector<std::string>& arguments,
             HostHooks hooks, std::string& error);

}  // namespace corvane::app
