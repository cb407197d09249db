/*
 * Adds a user of the caller's tenant to the group the request names; an audit entry is written
 * only when add_member returns true, but the answer is the same.
 */
#include "admin/audit.h"
#include "admin/endpoints.h"
#include "admin/group_request.h"

namespace workspace::admin {

Json add_group_member(http::JsonCall& call) {
  std::string user_id = text_member(call.body, "userId");
  call.app.db().transaction([&] {
    Group group = body_group(call);
    User user = tenant_user(call, user_id);
    if (group_store::add_member(call.app, group.id, user.id))
      audit(call.app, call.user(), "group.member.add", group.name, user.email);
  });
  return Json::object();
}

}  // namespace workspace::admin
