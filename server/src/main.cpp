#include <httplib.h>

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "http/options.h"

namespace {
httplib::Server* g_server = nullptr;
void on_signal(int) {
  if (g_server) g_server->stop();
}
}  // namespace

int main(int argc, char** argv) {
  workspace::ServerOptions options;
  if (auto err = workspace::parse_options({argv + 1, argv + argc}, options)) {
    std::cerr << "workspace-server: " << *err << "\n";
    return 2;
  }
  httplib::Server server;
  server.Get("/healthz", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{}", "application/json");
  });
  if (!options.dist_dir.empty()) server.set_mount_point("/", options.dist_dir);
  auto colon = options.http_listen.rfind(':');
  std::string host = options.http_listen.substr(0, colon);
  int port = std::stoi(options.http_listen.substr(colon + 1));
  g_server = &server;
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  std::cout << "workspace-server listening on http://" << host << ":" << port << std::endl;
  if (!server.listen(host, port)) {
    std::cerr << "workspace-server: cannot listen on " << options.http_listen << "\n";
    return 1;
  }
  return 0;
}
