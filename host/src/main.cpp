/*
 * Reads the command line, hands the remaining arguments to run_host between libcurl's global setup
 * and cleanup, and exits with its status.
 */
#include <iostream>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "app/host_app.h"
#include "config/app_config.h"

int main(int argc, char** argv) {
  const auto config = corvane::config::build_app_config();
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--version") {
      std::cout << config.executable_name << " " << config.version << "\n";
      return 0;
    }
    // Arguments are judged in order, so an unknown option placed before --version ends the program
    // with 2.
    if (argument.starts_with("-")) {
      std::cerr << "error while running the corvane desktop app: unknown option " << argument
                << "\nusage: " << config.executable_name << " [--version] [mailto:address]\n";
      return 2;
    }
    arguments.push_back(argument);
  }
  // Before any thread starts.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::string error;
  const int status = corvane::app::run_host(config, arguments, {}, error);
  if (status != 0) std::cerr << "error while running the corvane desktop app: " << error << "\n";
  // Reached after a failed run too, since an error status is only printed above.
  curl_global_cleanup();
  return status;
}
