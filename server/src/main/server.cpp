/*
 * Builds and runs the HTTP server and its optional HTTPS twin around one App. The constructor
 * prepares routes, binds the ports and starts the modules, but no request is served until start()
 * or run(). Both listeners get the same routes and handlers from install() and share one
 * connection gate. stop() either wakes run(), which then shuts down on its own thread, or shuts
 * down directly if run() was not entered. shutdown() does its work once, however many callers
 * reach it.
 */
#include "main/server.h"

#include <algorithm>
#include <fstream>
#include <iostream>

#include "base/json.h"
#include "base/limits.h"
#include "http/admission.h"
#include "http/compression.h"
#include "http/connection.h"
#include "http/static_files.h"
#include "http/tls.h"
#include "seed/demo.h"
#include "store/database.h"

namespace workspace {

namespace {
// Writes beside the target and renames, so a reader does not meet a half-written file; the
// permissions are narrowed before the final name appears.
void write_file(const std::filesystem::path& path, const std::string& text) {
  auto tmp = path;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << text;
  }
  std::filesystem::permissions(
      tmp, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::filesystem::rename(tmp, path);
}
}  // namespace

WorkspaceServer::WorkspaceServer(ServerOptions options, std::shared_ptr<Clock> clock) {
  auto http_addr = split_listen(options.http_listen);
  if (!http_addr) throw std::runtime_error("bad --http-listen " + options.http_listen);
  std::optional<std::pair<std::string, int>> https_addr;
  if (!options.https_listen.empty()) {
    https_addr = split_listen(options.https_listen);
    if (!https_addr) throw std::runtime_error("bad --https-listen " + options.https_listen);
  }

  // `options` is moved from here: the addresses had to be parsed above, and later code reads
  // app_->options().
  app_ = std::make_unique<App>(std::move(options), std::move(clock));

  Router router;
  modules_ = route_modules();
  for (auto& m : modules_) {
    if (m.install) m.install(router, *app_);
  }

  if (app_->options().seed == "demo") {
    demo_accounts_ = seed_demo(*app_);
    write_file(app_->data_dir() / "demo-accounts.txt", demo_accounts_);
    std::cout << demo_accounts_ << std::flush;
  }

  // One count of connections per client address across both listeners.
  auto gate = std::make_shared<http::ConnectionGate>(limits::kMaxConnectionsPerAddress,
                                                     limits::kMaxConnections);
  http_ = std::make_unique<http::Server>(gate, nullptr);
  install(*http_, router);
  if (https_addr) {
    TlsFiles tls = ensure_tls_files(app_->data_dir() / "tls");
    https_ = std::make_unique<http::Server>(
        gate, std::make_shared<http::TlsContext>(tls.server_cert, tls.server_key));
    install(*https_, router);
  }

  // Returns the port really bound. Port 0 asks for any free one, and both kinds of failure are
  // folded into 0, which then throws with the port that was requested.
  auto bind = [](http::Server& s, const std::pair<std::string, int>& addr) {
    int port = addr.second;
    if (port == 0) {
      port = s.bind_to_any_port(addr.first);
      if (port < 0) port = 0;
    } else if (!s.bind_to_port(addr.first, port)) {
      port = 0;
    }
    if (port == 0) {
      throw std::runtime_error("cannot listen on " + addr.first + ":" +
                               std::to_string(addr.second));
    }
    s.raise_backlog();
    return port;
  };
  http_port_ = bind(*http_, *http_addr);
  if (https_) https_port_ = bind(*https_, *https_addr);

  // Modules start only after both binds: a port in use throws from the constructor, the destructor
  // does not run then, and nothing would stop a module already started.
  for (auto& m : modules_) {
    if (m.start) m.start(*app_);
  }
}

WorkspaceServer::~WorkspaceServer() { shutdown(); }

void WorkspaceServer::install(http::Server& server, const Router& router) {
  App& app = *app_;
  // httplib's default also sets SO_REUSEPORT, which lets a second server
  // bind a port that is already in use and silently share its connections.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const void*>(&yes), sizeof yes);
  });
  // Small JSON answers would otherwise wait for the client's delayed ACK.
  server.set_tcp_nodelay(true);
  // Bodies are judged on their Content-Length before a byte is read (see
  // http/admission.h); only streamed uploads take chunked bodies, and they
  // stop at their own limit. This ceiling is the largest any endpoint takes.
  server.set_payload_max_length(static_cast<std::size_t>(std::max<std::uint64_t>(
      {limits::kMaxSizeUpload, limits::kMaxSizeRequest, app.options().transfer_max_bytes})));

  // Runs ahead of routing for each request. Handled ends it here, with the refusal or the
  // navigation answer; Unhandled passes it on to the routes.
  server.set_pre_routing_handler([&app](const httplib::Request& req, httplib::Response& res) {
    Database::ClientScope::begin_request();
    if (http::refuse_body_early(req, res, app)) return httplib::Server::HandlerResponse::Handled;
    return serve_navigation(req, res, app) ? httplib::Server::HandlerResponse::Handled
                                           : httplib::Server::HandlerResponse::Unhandled;
  });
  // A client that waits for "100 Continue" hears the refusal instead.
  server.set_expect_100_continue_handler(
      [&app](const httplib::Request& req, httplib::Response& res) {
        return http::refuse_body_early(req, res, app) ? res.status : 100;
      });
  server.set_keep_alive_max_count(limits::kKeepAliveMaxRequests);
  server.set_keep_alive_timeout(std::chrono::seconds(limits::kKeepAliveIdle).count());
  server.set_post_routing_handler(
      [](const httplib::Request& req, httplib::Response& res) { http::compress_answer(req, res); });
  server.Get("/healthz", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    res.set_content("{}", "application/json");
  });
  router.apply(server);
  // httplib tries patterns in the order they were added, so this catch-all must follow the
  // router's routes or it would take their GET requests.
  server.Get(".*", [&app](const httplib::Request& req, httplib::Response& res) {
    serve_static_or_404(req, res, app);
  });

  // Every non-2xx answer carries {"detail": ...}.
  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    // An answer that already has a body, such as a handler's own error, is left as it is.
    if (!res.body.empty()) return;
    switch (res.status) {
      case 404:
        send_error(res, 404, "There is nothing at this address.");
        break;
      case 405:
        send_error(res, 405, "This address does not accept that method.");
        break;
      case 413:
        send_error(res, 413, "The request is too large.");
        break;
      case 400:
        send_error(res, 400, "The request could not be understood.");
        break;
      default:
        send_error(res, res.status, "The request failed.");
    }
  });
  server.set_exception_handler(
      [](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
        std::string what = "unknown error";
        try {
          // Rethrowing is how the exception's type is recovered: a busy database becomes a 503 the
          // client may retry after a second, anything else a 500 whose cause goes only to the log.
          if (ep) std::rethrow_exception(ep);
        } catch (const DbBusy& e) {
          // Waited too long for the database behind other work.
          res.set_header("Retry-After", "1");
          send_error(res, 503, e.what());
          return;
        } catch (const std::exception& e) {
          what = e.what();
        } catch (...) {
        }
        std::cerr << "workspace-server: " << req.method << " " << req.path << " failed: " << what
                  << "\n";
        send_error(res, 500, "The server could not complete the request.");
      });
}

void WorkspaceServer::run() {
  {
    std::unique_lock lock(mutex_);
    // Set under the same mutex as stop_requested_, so a concurrent stop() either is seen here,
    // before listening, or finds run_mode_ set and leaves the shutdown to this thread.
    run_mode_ = true;
    if (stop_requested_) {
      lock.unlock();
      shutdown();
      return;
    }
  }
  start();
  {
    std::unique_lock lock(mutex_);
    stop_cv_.wait(lock, [this] { return stop_requested_; });
  }
  shutdown();
}

void WorkspaceServer::start() {
  threads_.emplace_back([this] { http_->listen_after_bind(); });
  if (https_) threads_.emplace_back([this] { https_->listen_after_bind(); });
  // Returns only when the listeners report that they are running, so a caller can connect at once.
  // run_mode_ stays false on this path unless run() called it, which makes stop() do the shutdown
  // itself.
  while (!http_->is_running() || (https_ && !https_->is_running())) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void WorkspaceServer::stop() {
  bool direct;
  {
    std::lock_guard lock(mutex_);
    stop_requested_ = true;
    direct = !run_mode_;
  }
  stop_cv_.notify_all();
  // Called outside mutex_, because shutdown() joins threads and may take long.
  if (direct) shutdown();
}

void WorkspaceServer::shutdown() {
  // Held to the end, so a second caller waits until the first has finished and then returns at the
  // flag.
  std::lock_guard lock(shutdown_mutex_);
  if (shut_down_) return;
  shut_down_ = true;
  // Listeners stop and their threads are joined before the modules, since a request in progress
  // may still use a module. Modules then stop in reverse order of starting, so a later one can
  // rely on an earlier one to the end.
  if (http_) http_->stop();
  if (https_) https_->stop();
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
  for (auto it = modules_.rbegin(); it != modules_.rend(); ++it) {
    if (it->stop) it->stop(*app_);
  }
}

}  // namespace workspace
