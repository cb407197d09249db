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
};

// Runs the desktop host: builds the bridge with its plug-ins (http, updater,
// process, keyring, in that order), opens the main window on the embedded
// interface and runs until the window closes. Returns the exit status; on a
// failed start returns non-zero with `error` set.
int run_host(const config::AppConfig& config, HostHooks hooks, std::string& error);

}  // namespace corvane::app
