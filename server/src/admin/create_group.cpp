/*
 * Creates a group in the caller's tenant. The name check, the insert and the audit entry share one
 * transaction, so a taken name throws before anything is written, and 201 is set only once it has
 * returned.
 */
#include "admin/audit.h"
#include "admin/endpoints.h"
#include "admin/groups.h"

namespace workspace::admin {

Json create_group(http::JsonCall& call) {
  std::string name = group_name_member(call.body);
  const std::string& tenant = call.user().tenant_id;
  std::string id = call.app.db().transaction([&] {
    if (group_store::name_taken(call.app, tenant, name))
      throw http::HttpError(409, "Your organisation already has a group of that name.");
    std::string made = group_store::insert(call.app, tenant, name);
    audit(call.app, call.user(), "group.create", name);
    return made;
  });
  call.status = 201;
  return {{"id", id}};
}

}  // namespace workspace::admin
