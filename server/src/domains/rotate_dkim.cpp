#include "admin/audit.h"
#include "domains/endpoints.h"

namespace workspace::domains {

// A new key under a new selector signs from now on; the old key's record
// stays valid in DNS for mail already sent.
Json rotate_dkim(http::JsonCall& call) {
  std::string name = domain_member(call.body);
  Domain domain = call.app.db().transaction([&] {
    Domain d = tenant_domain(call, name);
    if (!d.verified) throw http::HttpError(409, "Verify the domain before rotating its DKIM key.");
    DkimKey key = create_dkim_key(call.app, name);
    admin::audit(call.app, call.user(), "domain.dkim.rotate", name,
                 "Selector " + key.selector + ".");
    return d;
  });
  return domain_json(call.app, domain);
}

}  // namespace workspace::domains
