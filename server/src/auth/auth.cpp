#include "auth/auth.h"

#include "base/json.h"
#include "util/crypto.h"

namespace workspace {

namespace {
std::optional<std::string> bearer_token(const httplib::Request& req) {
  std::string header = req.get_header_value("Authorization");
  static constexpr std::string_view kPrefix = "bearer ";
  if (header.size() <= kPrefix.size()) return std::nullopt;
  for (std::size_t i = 0; i < kPrefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(header[i])) != kPrefix[i]) return std::nullopt;
  }
  std::string token = header.substr(kPrefix.size());
  while (!token.empty() && token.front() == ' ') token.erase(token.begin());
  while (!token.empty() && token.back() == ' ') token.pop_back();
  if (token.empty()) return std::nullopt;
  return token;
}
}  // namespace

std::optional<AuthContext> authenticate(const httplib::Request& req, App& app) {
  auto token = bearer_token(req);
  if (!token) return std::nullopt;
  auto row = app.db().query_one(
      "SELECT user_id, client_id, scope, expires_at FROM access_tokens WHERE token_hash = ?",
      crypto::sha256_hex(*token));
  if (!row || row->int64(3) <= app.now()) return std::nullopt;
  auto user = app.users().by_id(row->text(0));
  if (!user) return std::nullopt;
  return AuthContext{std::move(*user), row->text(1), row->text(2)};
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
  if (!auth) return std::nullopt;
  if (!auth->user.is_admin) {
    send_error(res, 403, "Only an administrator of your organisation can do that.");
    return std::nullopt;
  }
  return auth;
}

}  // namespace workspace
