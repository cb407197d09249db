#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <httplib.h>

#include "testing/test_certificate.h"

namespace corvane::testing {

// An HTTPS server on a free loopback port, run on its own thread, with a
// certificate generated for this run. Add routes through server() before
// start().
class HttpsTestServer {
 public:
  HttpsTestServer();
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  httplib::SSLServer& server() { return *server_; }
  // Binds and starts serving; throws std::runtime_error when it cannot.
  void start();
  void stop();

  int port() const { return port_; }
  // "https://127.0.0.1:<port>"
  std::string base_url() const;
  std::string certificate_pem() const { return certificate_.pem(); }

 private:
  TestCertificate certificate_;
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace corvane::testing
