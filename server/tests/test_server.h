#pragma once

// An in-process workspace server on a free loopback port with a fresh data
// folder and a clock the test can move, plus small OAuth helpers.

#include <httplib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "main/server.h"

namespace workspace::testing {

std::filesystem::path fresh_dir(const std::string& tag);

class TestServer {
 public:
  // `adjust` may change the options (limits and the like) before the start.
  explicit TestServer(const std::string& seed = "none", std::int64_t access_ttl = 60,
                      const std::function<void(ServerOptions&)>& adjust = nullptr);
  ~TestServer();

  App& app() { return server_->app(); }
  Clock& clock() { return *clock_; }
  int port() const { return server_->http_port(); }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port()); }
  std::string redirect_uri() const { return base() + "/auth/callback"; }
  std::unique_ptr<httplib::Client> client() const;
  const std::filesystem::path& dir() const { return dir_; }

  // Creates a user on the test tenant's domain "corp.test".
  User add_user(const std::string& local, const std::string& password = "correct horse",
                bool admin = false, const std::string& recovery = "");

  // POST /signup-style JSON; returns status and parsed body.
  std::pair<int, nlohmann::json> post_json(const std::string& path, const nlohmann::json& body);

  // The newest six-digit code mailed to `recipient` (from <data>/outbox).
  std::optional<std::string> latest_code(const std::string& recipient) const;
  std::size_t outbox_count() const;

 private:
  std::filesystem::path dir_;
  std::shared_ptr<Clock> clock_;
  std::unique_ptr<WorkspaceServer> server_;
  std::string tenant_id_;
};

struct Pkce {
  std::string verifier;
  std::string challenge;
};
Pkce make_pkce();

struct AuthorizeResult {
  int status = 0;
  std::string code;   // from the redirect
  std::string state;  // from the redirect
  std::string error;  // redirect error, or the JSON error_description
};

AuthorizeResult authorize(TestServer& s, const std::string& username, const std::string& password,
                          const std::string& otp, const Pkce& pkce,
                          const std::string& redirect_uri = "", const std::string& state = "st4te");

// POST /oauth/token with a form; returns status and JSON.
std::pair<int, nlohmann::json> token_request(TestServer& s, const httplib::Params& form);

// The full sign-in: authorize + code exchange. Empty JSON when it failed.
nlohmann::json sign_in(TestServer& s, const std::string& username, const std::string& password,
                       const std::string& otp = "");

// Decodes the middle part of a JWT.
nlohmann::json jwt_payload(const std::string& jwt);

}  // namespace workspace::testing
