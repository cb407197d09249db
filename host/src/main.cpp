#include <iostream>
#include <string>

#include <curl/curl.h>

#include "app/host_app.h"
#include "config/app_config.h"

int main() {
  // Before any thread starts.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::string error;
  const int status = corvane::app::run_host(corvane::config::build_app_config(), {}, error);
  if (status != 0) std::cerr << "error while running the corvane desktop app: " << error << "\n";
  curl_global_cleanup();
  return status;
}
