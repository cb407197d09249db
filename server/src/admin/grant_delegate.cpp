#include "admin/audit.h"
#include "admin/endpoints.h"
#include "sharing/delegates.h"

namespace workspace::admin {

// The same grant a user gives from their own settings (one access model);
// granting again replaces it.
Json grant_delegate(http::JsonCall& call) {
  User owner = tenant_user(call, text_member(call.body, "ownerId"));
  User delegate = tenant_user(call, text_member(call.body, "delegateId"));
  mail::Share grant = sharing::grant_from(call.app, owner, delegate, call.body);
  call.app.db().transaction([&] {
    sharing::store_grant(call.app, grant);
    audit(call.app, call.user(), "delegate.grant", owner.email, delegate.email);
  });
  return Json::object();
}

}  // namespace workspace::admin
