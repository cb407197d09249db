#include "base/network_options.h"
#include "domains/checks.h"
#include "domains/endpoints.h"

namespace workspace::domains {

namespace {

// The tenant's primary domain: its oldest verified domain, else its oldest.
std::optional<Domain> primary_domain(http::JsonCall& call) {
  auto domains = call.app.users().tenant_domains(call.user().tenant_id);
  for (const Domain& d : domains)
    if (d.verified) return d;
  if (!domains.empty()) return domains.front();
  return std::nullopt;
}

}  // namespace

// Runs every check live, each within its own deadline, so a dead DNS server
// gives failed rows in seconds instead of a hanging request.
Json security_checks(http::JsonCall& call) {
  auto domain = primary_domain(call);
  if (!domain) throw http::HttpError(404, "Your organisation has no domain to check yet.");
  const NetworkOptions& net = network_options();
  CheckSettings settings;
  settings.dns = {net.dns_server, net.dns_trust_anchor};
  settings.extra_ca_file = call.app.options().import_ca_file;
  settings.https_port = net.mta_sts_port;
  std::optional<DkimKey> key;
  if (domain->verified) key = current_dkim_key(call.app, domain->name);
  Json checks = Json::array();
  for (const CheckResult& r : run_checks(settings, domain->name, key))
    checks.push_back(
        {{"key", r.key}, {"title", r.title}, {"status", r.status}, {"detail", r.detail}});
  return {{"domain", domain->name}, {"checks", checks}};
}

}  // namespace workspace::domains
