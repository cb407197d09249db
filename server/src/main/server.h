#pragma once

// The running server: the App, its listeners and the module lifecycle.
// main() runs one; integration tests run one in-process on free ports.

#include <httplib.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/app.h"
#include "http/connection.h"

namespace workspace {

class WorkspaceServer {
 public:
  // Opens the data folder, applies migrations, installs every route module,
  // seeds demo data when asked and binds the listeners (port 0 = any free
  // port). Throws std::runtime_error with a readable reason on failure.
  explicit WorkspaceServer(ServerOptions options, std::shared_ptr<Clock> clock = nullptr);
  ~WorkspaceServer();
  WorkspaceServer(const WorkspaceServer&) = delete;
  WorkspaceServer& operator=(const WorkspaceServer&) = delete;

  App& app() { return *app_; }
  int http_port() const { return http_port_; }
  int https_port() const { return https_port_; }
  // Demo account listing (empty without --seed demo).
  const std::string& demo_accounts() const { return demo_accounts_; }

  // Serves until stop(); blocks.
  void run();
  // Serves on background threads (tests).
  void start();
  // Stops the listeners and the modules; safe to call from a signal-watching
  // thread, before run() has started listening, and more than once.
  void stop();

 private:
  void install(http::Server& server, const Router& router);
  void shutdown();

  std::unique_ptr<App> app_;
  std::unique_ptr<http::Server> http_;
  std::unique_ptr<http::Server> https_;
  std::vector<RouteModule> modules_;
  int http_port_ = 0;
  int https_port_ = 0;
  std::string demo_accounts_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable stop_cv_;
  bool stop_requested_ = false;
  bool run_mode_ = false;
  std::mutex shutdown_mutex_;
  bool shut_down_ = false;
};

}  // namespace workspace
