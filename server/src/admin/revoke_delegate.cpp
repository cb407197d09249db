/*
 * Withdraws a delegate's access to an owner's mailbox and audits it in the same transaction.
 */
#include "admin/audit.h"
#include "admin/endpoints.h"
#include "sharing/delegates.h"

namespace workspace::admin {

Json revoke_delegate(http::JsonCall& call) {
  User owner = tenant_user(call, text_member(call.body, "ownerId"));
  std::string delegate_id = text_member(call.body, "delegateId");
  // A missing user is no error here: the grant can still be revoked, and the audit entry then
  // shows the raw id.
  auto delegate = call.app.users().by_id(delegate_id);
  call.app.db().transaction([&] {
    if (!sharing::revoke_grant(call.app, owner.id, delegate_id))
      throw http::HttpError(404, "That user has no access to this mailbox.");
    audit(call.app, call.user(), "delegate.remove", owner.email,
          delegate ? delegate->email : delegate_id);
  });
  return Json::object();
}

}  // namespace workspace::admin
