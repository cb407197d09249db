#include "admin/audit.h"
#include "admin/endpoints.h"
#include "admin/group_request.h"

namespace workspace::admin {

// Mail to the group's list address is refused from then on; the members'
// accounts are untouched.
Json delete_group(http::JsonCall& call) {
  std::string id = call.request.matches[1].str();
  call.app.db().transaction([&] {
    Group group = requested_group(call, id);
    group_store::remove(call.app, group.id);
    audit(call.app, call.user(), "group.delete", group.name, group.address);
  });
  return Json::object();
}

}  // namespace workspace::admin
