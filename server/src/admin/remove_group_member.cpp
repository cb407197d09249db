/*
 * Takes a user out of a group, with both lookups, the delete and the audit entry in one
 * transaction.
 */
#include "admin/audit.h"
#include "admin/endpoints.h"
#include "admin/group_request.h"

namespace workspace::admin {

Json remove_group_member(http::JsonCall& call) {
  std::string user_id = text_member(call.body, "userId");
  call.app.db().transaction([&] {
    Group group = body_group(call);
    User user = tenant_user(call, user_id);
    // Throwing here leaves the transaction before anything is audited.
    if (!group_store::remove_member(call.app, group.id, user.id))
      throw http::HttpError(404, "That user is not a member of this group.");
    audit(call.app, call.user(), "group.member.remove", group.name, user.email);
  });
  return Json::object();
}

}  // namespace workspace::admin
