#pragma once

// The group a request names by `groupId` or by its path, in the caller's
// tenant (404 otherwise).

#include "admin/admin.h"
#include "admin/groups.h"

namespace workspace::admin {

inline Group requested_group(http::JsonCall& call, const std::string& id) {
  auto group = id.size() > kMaxIdBytes ? std::nullopt
                                       : group_store::find(call.app, call.user().tenant_id, id);
  if (!group) throw http::HttpError(404, "No such group.");
  return *group;
}

inline Group body_group(http::JsonCall& call) {
  return requested_group(call, text_member(call.body, "groupId"));
}

}  // namespace workspace::admin
