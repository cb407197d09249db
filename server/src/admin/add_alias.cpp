#include "admin/audit.h"
#include "admin/endpoints.h"

namespace workspace::admin {

// Mail to the alias lands in the user's Inbox, and the user may send from it.
Json add_alias(http::JsonCall& call) {
  User user = tenant_user(call, text_member(call.body, "userId"));
  std::string address = tenant_address_member(call, call.body, "address");
  if (user.aliases.size() >= kMaxAliasesPerUser)
    throw http::HttpError(400, "This user has as many aliases as a user may have.");
  call.app.db().transaction([&] {
    require_free_address(call.app, address);
    call.app.db().execute("INSERT INTO aliases (address, user_id, created_at) VALUES (?, ?, ?)",
                          address, user.id, call.app.now());
    audit(call.app, call.user(), "alias.add", address, user.email);
  });
  return Json::object();
}

}  // namespace workspace::admin
