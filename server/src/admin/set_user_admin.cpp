#include "admin/audit.h"
#include "admin/endpoints.h"

namespace workspace::admin {

// A tenant keeps at least one administrator, and an administrator keeps their
// own rights (another administrator may take them).
Json set_user_admin(http::JsonCall& call) {
  User user = tenant_user(call, text_member(call.body, "userId"));
  bool is_admin = bool_member(call.body, "isAdmin");
  call.app.db().transaction([&] {
    auto now = call.app.users().by_id(user.id);
    if (!now || now->is_admin == is_admin) return;
    if (!is_admin) {
      if (user.id == call.user().id)
        throw http::HttpError(409, "You cannot take your own administrator rights away.");
      auto admins = call.app.db().query_one(
          "SELECT count(*) FROM users WHERE tenant_id = ? AND is_admin = 1", user.tenant_id);
      if (admins && admins->int64(0) <= 1)
        throw http::HttpError(409, "The organisation needs at least one administrator.");
    }
    call.app.users().set_admin(user.id, is_admin);
    audit(call.app, call.user(), "user.admin", user.email, is_admin ? "granted" : "revoked");
  });
  return Json::object();
}

}  // namespace workspace::admin
