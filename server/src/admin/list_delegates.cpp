/*
 * Lists the delegates of the user named in the path, resolved through tenant_user first.
 */
#include "admin/endpoints.h"
#include "sharing/delegates.h"

namespace workspace::admin {

Json list_delegates(http::JsonCall& call) {
  User owner = tenant_user(call, call.request.matches[1].str());
  return {{"delegates", sharing::delegates_json(call.app, owner.id)}};
}

}  // namespace workspace::admin
