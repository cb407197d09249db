/*
 * Deletes one domain of the caller's tenant. Looking up the domain, checking its use, both
 * deletions and the audit entry share one transaction, so an account added meanwhile cannot slip
 * between them.
 */
#include "admin/audit.h"
#include "domains/endpoints.h"

namespace workspace::domains {

// A domain that still carries accounts or aliases stays (409): removing it
// would cut their mail off.
Json delete_domain(http::JsonCall& call) {
  std::string name = domain_member(call.body);
  call.app.db().transaction([&] {
    Domain domain = tenant_domain(call, name);
    auto in_use = call.app.db().query_one(
        "SELECT 1 FROM users WHERE substr(email, instr(email, '@') + 1) = ?"
        " UNION ALL SELECT 1 FROM aliases WHERE substr(address, instr(address, '@') + 1) = ?"
        " LIMIT 1",
        name, name);
    if (in_use)
      throw http::HttpError(409, "Accounts or aliases still use this domain; remove them first.");
    remove_dkim_keys(call.app, name);
    call.app.db().execute("DELETE FROM domains WHERE name = ? AND tenant_id = ?", name,
                          domain.tenant_id);
    admin::audit(call.app, call.user(), "domain.delete", name);
  });
  return Json::object();
}

}  // namespace workspace::domains
