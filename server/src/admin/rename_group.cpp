/*
 * Renames a group, checking the name and writing it in one transaction.
 */
#include "admin/audit.h"
#include "admin/endpoints.h"
#include "admin/group_request.h"

namespace workspace::admin {

Json rename_group(http::JsonCall& call) {
  std::string name = group_name_member(call.body);
  call.app.db().transaction([&] {
    Group group = body_group(call);
    // An unchanged name succeeds without a write or an audit entry.
    if (group.name == name) return;
    if (group_store::name_taken(call.app, group.tenant_id, name, group.id))
      throw http::HttpError(409, "Your organisation already has a group of that name.");
    group_store::rename(call.app, group.id, name);
    // The new name is the target, the old one the detail.
    audit(call.app, call.user(), "group.rename", name, group.name);
  });
  return Json::object();
}

}  // namespace workspace::admin
