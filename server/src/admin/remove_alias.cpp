/*
 * Removes an alias once its owner is found in the caller's tenant, with lookup, delete and audit
 * entry in one transaction.
 */
#include "admin/audit.h"
#include "admin/endpoints.h"

namespace workspace::admin {

// Mail to the address and sending from it stop together.
Json remove_alias(http::JsonCall& call) {
  std::string address = normalize_address(text_member(call.body, "address", kMaxAddressBytes));
  call.app.db().transaction([&] {
    // An empty normalized address skips the query and ends in the same 404 as another tenant's
    // alias.
    auto owner = address.empty()
                     ? std::nullopt
                     : call.app.db().query_one(
                           "SELECT u.email FROM aliases a JOIN users u ON u.id = a.user_id"
                           " WHERE a.address = ? AND u.tenant_id = ?",
                           address, call.user().tenant_id);
    if (!owner) throw http::HttpError(404, "No user of your organisation has that alias.");
    // The owner's email had to be read before this, since the audit entry names it.
    call.app.db().execute("DELETE FROM aliases WHERE address = ?", address);
    audit(call.app, call.user(), "alias.remove", address, owner->text(0));
  });
  return Json::object();
}

}  // namespace workspace::admin
