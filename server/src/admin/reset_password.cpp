#include "admin/audit.h"
#include "admin/endpoints.h"
#include "oauth/tokens.h"
#include "store/new_users.h"
#include "util/crypto.h"

namespace workspace::admin {

// Every session of the user ends with the old password: refresh tokens are
// revoked and access tokens refused from this moment.
Json reset_password(http::JsonCall& call) {
  User user = tenant_user(call, text_member(call.body, "userId"));
  std::string hash = crypto::hash_password(password_member(call.body, "password"));
  call.app.db().transaction([&] {
    set_password_hash(call.app.db(), user.id, hash);
    oauth::revoke_user_sessions(call.app, user.id);
    audit(call.app, call.user(), "user.password", user.email);
  });
  // A change stream opened with an old token ends with the sessions.
  call.app.change_hub().end_user(user.id);
  return Json::object();
}

}  // namespace workspace::admin
