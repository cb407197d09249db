#include "admin/audit.h"
#include "domains/endpoints.h"
#include "util/crypto.h"

namespace workspace::domains {

// A domain is registered once on the whole server: another tenant's (or our
// own) registration answers 409. The ownership token carries 256 random bits.
Json create_domain(http::JsonCall& call) {
  std::string name = domain_member(call.body);
  Domain domain{name, call.user().tenant_id, false, false,
                crypto::sha256_hex(crypto::random_token())};
  call.app.db().transaction([&] {
    if (call.app.users().domain(name))
      throw http::HttpError(409, "That domain is already registered.");
    call.app.users().add_domain(domain);
    admin::audit(call.app, call.user(), "domain.register", name);
  });
  call.status = 201;
  return domain_json(call.app, domain);
}

}  // namespace workspace::domains
