/*
 * Turns request input into a checked domain name, finds that domain for the caller's tenant and
 * renders it as JSON. Endpoints pass the name through domain_member first, since tenant_domain
 * looks it up exactly as given.
 */
#include "domains/domains.h"

#include <algorithm>
#include <cctype>

#include "base/network_options.h"

namespace workspace::domains {

DnsRecord ownership_record(const Domain& domain) {
  return {std::string(kVerifyLabel) + "." + domain.name, kVerifyPrefix + domain.verify_token};
}

Json domain_json(App& app, const Domain& domain) {
  DnsRecord own = ownership_record(domain);
  Json out{{"domain", domain.name},
           {"verified", domain.verified},
           {"verifyRecord", {{"name", own.name}, {"value", own.value}}},
           {"dkim", nullptr}};
  // Before verification "dkim" stays null, even if a key is stored.
  if (domain.verified) {
    if (auto key = current_dkim_key(app, domain.name)) {
      DnsRecord record = dkim_record(*key);
      out["dkim"] = {{"name", record.name}, {"value", record.value}};
    }
  }
  return out;
}

std::string domain_member(const Json& body) {
  std::string raw = http::required_text(body, "domain");
  if (raw.size() > 300) throw http::HttpError(400, "That is not a valid domain name.");
  auto space = [](unsigned char c) { return std::isspace(c) != 0; };
  auto begin = std::find_if_not(raw.begin(), raw.end(), space);
  // In a text of blanks only, begin lands at the end and end at the start, hence the comparison
  // before building the string.
  auto end = std::find_if_not(raw.rbegin(), raw.rend(), space).base();
  std::string name = begin < end ? std::string(begin, end) : std::string();
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Drops one root dot, so " Example.COM. " gives "example.com".
  if (!name.empty() && name.back() == '.') name.pop_back();
  // valid_domain_name accepts underscores for lookups such as "_corvane-verify.example.com"; a
  // registered domain may not have them.
  if (!valid_domain_name(name) || name.find('_') != std::string::npos)
    throw http::HttpError(400, "That is not a valid domain name.");
  return name;
}

Domain tenant_domain(http::JsonCall& call, const std::string& name) {
  auto domain = call.app.users().domain(name);
  if (!domain || domain->tenant_id != call.user().tenant_id)
    throw http::HttpError(404, "Your organisation has no such domain.");
  return *domain;
}

Resolver server_resolver(std::chrono::milliseconds timeout) {
  const NetworkOptions& o = network_options();
  return Resolver(DnsSettings{o.dns_server, o.dns_trust_anchor}, timeout);
}

}  // namespace workspace::domains
