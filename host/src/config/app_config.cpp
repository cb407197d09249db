/*
 * Assembles the application's settings from fixed names and from values set at build time.
 */
#include "config/app_config.h"

#include "corvane_build_settings.h"

namespace corvane::config {

namespace {
// Strips every slash at the end, not just one, so a path can be appended with a single slash; text
// made only of slashes becomes empty.
std::string without_trailing_slashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}
}  // namespace

AppConfig build_app_config() {
  AppConfig config;
  config.product_name = "corvane";
  config.version = CORVANE_BUILD_VERSION;
  config.identifier = CORVANE_BUILD_APP_IDENTIFIER;
  config.publisher = "wendmoor";
  config.description = "corvane desktop shell";
  config.executable_name = "corvane-desktop";
  config.server_url = without_trailing_slashes(CORVANE_BUILD_SERVER_URL);
  config.extra_ca_file = CORVANE_BUILD_EXTRA_CA_FILE;
  config.updater.endpoints = {CORVANE_BUILD_UPDATE_ENDPOINT};
  config.updater.public_key = CORVANE_BUILD_UPDATE_PUBKEY;
  // Copied from the version set above, so it must stay after that assignment.
  config.updater.current_version = config.version;
  return config;
}

}  // namespace corvane::config
