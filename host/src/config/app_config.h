#pragma once

#include <string>
#include <vector>

namespace corvane::config {

struct WindowConfig {
  std::string label = "main";
  std::string title = "corvane";
  int width = 1200;
  int height = 820;
  int min_width = 480;
  int min_height = 600;
  bool centred = true;
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  // Base64 of the two-line minisign public key file; may be empty.
  std::string public_key;
  std::string current_version;
};

// The host's configuration record, fixed at build time and built once at
// start-up.
struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string publisher;
  std::string description;
  std::string executable_name;
  // "https://" + host (and port), no trailing slash.
  std::string server_url;
  // Absolute path of a CA certificate (PEM) trusted in addition to the system
  // store; read at start-up when present, empty when the build sets none.
  std::string extra_ca_file;
  WindowConfig window;
  UpdaterConfig updater;
};

// The record from this build's settings.
AppConfig build_app_config();

}  // namespace corvane::config
