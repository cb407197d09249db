#include "testing/https_test_server.h"

#include <stdexcept>

namespace corvane::testing {

HttpsTestServer::HttpsTestServer()
    : server_(
          std::make_unique<httplib::SSLServer>(certificate_.certificate(), certificate_.key())) {
  if (!server_->is_valid()) throw std::runtime_error("cannot set up the HTTPS test server");
}

HttpsTestServer::~HttpsTestServer() { stop(); }

void HttpsTestServer::start() {
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind the HTTPS test server");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::yield();
}

void HttpsTestServer::stop() {
  if (!thread_.joinable()) return;
  server_->stop();
  thread_.join();
}

std::string HttpsTestServer::base_url() const {
  return "https://127.0.0.1:" + std::to_string(port_);
}

}  // namespace corvane::testing
