#include "admin/audit.h"
#include "admin/endpoints.h"
#include "admin/group_request.h"

namespace workspace::admin {

// With `address` the group becomes (or stays) a distribution list at that
// address, which follows the rules of an alias; without it the list address
// is removed and the group stays a plain group.
Json set_group_address(http::JsonCall& call) {
  std::optional<std::string> address;
  if (call.body.contains("address") && !call.body["address"].is_null())
    address = tenant_address_member(call, call.body, "address");
  call.app.db().transaction([&] {
    Group group = body_group(call);
    if (group.address == address) return;
    if (address) require_free_address(call.app, *address);
    group_store::set_address(call.app, group.id, address);
    audit(call.app, call.user(), "group.address", group.name, address);
  });
  return Json::object();
}

}  // namespace workspace::admin
