#include <algorithm>

#include "admin/audit.h"
#include "domains/endpoints.h"

namespace workspace::domains {

// Looks the ownership record up in DNS now (outside any transaction: the
// lookup may take seconds). Found: the domain is verified, gets its first DKIM
// key and the action is audited. A verified domain stays verified.
Json verify_domain(http::JsonCall& call) {
  std::string name = domain_member(call.body);
  Domain domain = tenant_domain(call, name);
  bool found = domain.verified;
  if (!found) {
    DnsRecord wanted = ownership_record(domain);
    DnsAnswer answer = server_resolver().txt(wanted.name);
    found = answer.ok() && std::find(answer.records.begin(), answer.records.end(), wanted.value) !=
                               answer.records.end();
  }
  if (found) {
    call.app.db().transaction([&] {
      Domain now = tenant_domain(call, name);
      if (!now.verified) {
        call.app.db().execute("UPDATE domains SET verified = 1 WHERE name = ?", name);
        admin::audit(call.app, call.user(), "domain.verify", name);
      }
      if (!current_dkim_key(call.app, name)) create_dkim_key(call.app, name);
    });
  }
  Domain after = tenant_domain(call, name);
  return {{"verified", after.verified}, {"domain", domain_json(call.app, after)}};
}

}  // namespace workspace::domains
