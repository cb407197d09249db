/*
 * Turns a request's bearer token into the signed-in user: header, then token table, then user row,
 * with a failure at any step giving nothing. Inside a RequestScope the outcome is remembered per
 * thread, so the checks that build on authenticate() share one lookup.
 */
#include "auth/auth.h"

#include "auth/access_tokens.h"
#include "auth/request_scope.h"
#include "base/json.h"

namespace workspace {

namespace {
std::optional<std::string> bearer_token(const httplib::Request& req) {
  std::string header = req.get_header_value("Authorization");
  static constexpr std::string_view kPrefix = "bearer ";
  // "bearer " has 7 characters, so a header of 7 or fewer holds no token.
  if (header.size() <= kPrefix.size()) return std::nullopt;
  for (std::size_t i = 0; i < kPrefix.size(); ++i) {
    // Only the header is lowercased, so kPrefix must stay lowercase.
    if (std::tolower(static_cast<unsigned char>(header[i])) != kPrefix[i]) return std::nullopt;
  }
  std::string token = header.substr(kPrefix.size());
  while (!token.empty() && token.front() == ' ') token.erase(token.begin());
  while (!token.empty() && token.back() == ' ') token.pop_back();
  if (token.empty()) return std::nullopt;
  return token;
}

// One pointer per thread, so requests on different worker threads do not see each other's scope.
thread_local RequestScope* t_scope = nullptr;

std::optional<AuthContext> look_up(const httplib::Request& req, App& app) {
  auto token = bearer_token(req);
  if (!token) return std::nullopt;
  auto holder = access_tokens::find(app, *token);
  if (!holder) return std::nullopt;
  auto user = app.users().by_id(holder->user_id);
  // A token whose user no longer exists counts as no sign-in.
  if (!user) return std::nullopt;
  return AuthContext{std::move(*user), std::move(holder->client_id), std::move(holder->scope)};
}
}  // namespace

// Scopes nest: each remembers the one it covers and restores it on destruction, so they must end
// in reverse order on the same thread.
RequestScope::RequestScope() : outer_(t_scope) { t_scope = this; }
RequestScope::~RequestScope() { t_scope = outer_; }
RequestScope* RequestScope::current() { return t_scope; }

std::optional<AuthContext> authenticate(const httplib::Request& req, App& app) {
  RequestScope* scope = t_scope;
  if (!scope) return look_up(req, app);
  // A failed lookup is stored too: the outer optional is then set and the inner one empty, so it
  // is not repeated.
  if (!scope->caller) scope->caller = look_up(req, app);
  return *scope->caller;
}

std::optional<AuthContext> require_auth(const httplib::Request& req, httplib::Response& res,
                                        App& app) {
  auto auth = authenticate(req, app);
  if (!auth) {
    res.set_header("WWW-Authenticate", "Bearer");
    send_error(res, 401, "Sign in again: the access token is missing, invalid or expired.");
  }
  return auth;
}

std::optional<AuthContext> require_admin(const httplib::Request& req, httplib::Response& res,
                                         App& app) {
  auto auth = require_auth(req, res, app);
  // The 401 is already written here; only a signed-in non-admin gets the 403.
  if (!auth) return std::nullopt;
  if (!auth->user.is_admin) {
    send_error(res, 403, "Only an administrator of your organisation can do that.");
    return std::nullopt;
  }
  return auth;
}

}  // namespace workspace
