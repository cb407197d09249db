#pragma once

// Bearer-token authentication for API endpoints.

#include <httplib.h>

#include <optional>
#include <string>

#include "app/app.h"

namespace workspace {

struct AuthContext {
  User user;              // the signed-in user (id = own account id)
  std::string client_id;  // OAuth client the token was issued to
  std::string scope;
};

// Validates "Authorization: Bearer <access token>". Nothing when the header
// is missing, malformed, unknown, revoked or expired. Writes no answer.
std::optional<AuthContext> authenticate(const httplib::Request& req, App& app);

// Same, but on failure writes 401 {"detail": ...} with a WWW-Authenticate
// header to `res`. Typical use:
//   auto auth = require_auth(req, res, app);
//   if (!auth) return;
std::optional<AuthContext> require_auth(const httplib::Request& req, httplib::Response& res,
                                        App& app);

// Same as require_auth, and additionally 403 unless the user is a tenant
// administrator.
std::optional<AuthContext> require_admin(const httplib::Request& req, httplib::Response& res,
                                         App& app);

}  // namespace workspace
