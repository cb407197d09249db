/*
 * Answers with the groups of the caller's tenant in name order, members included, at the cost of
 * one more query per group.
 */
#include "admin/endpoints.h"
#include "admin/groups.h"

namespace workspace::admin {

Json list_groups(http::JsonCall& call) {
  Json groups = Json::array();
  for (const Group& g : group_store::of_tenant(call.app, call.user().tenant_id)) {
    Json members = Json::array();
    for (const GroupMember& m : group_store::members(call.app, g.id))
      members.push_back({{"id", m.id}, {"email", m.email}});
    // A plain group sends address as null, so the key is present either way.
    groups.push_back({{"id", g.id},
                      {"name", g.name},
                      {"address", g.address ? Json(*g.address) : Json(nullptr)},
                      {"memberCount", members.size()},
                      {"members", members}});
  }
  return {{"groups", groups}};
}

}  // namespace workspace::admin
