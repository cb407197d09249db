/*
 * Checks a domain's mail setup over DNS, and over HTTPS for the MTA-STS policy, and explains each
 * finding in words an administrator can act on. `run_checks` starts the checks in parallel, each
 * with its own time budget that its lookups draw on. A check typically looks up its record,
 * returns a failure as soon as something is missing or broken, and reaches warn or pass only at
 * the end. The checks share no results, so one that needs another's data looks it up again.
 */
#include "domains/checks.h"

#include <arpa/nameser.h>
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <sstream>

#include "net/ca_trust.h"

#include "util/text.h"

namespace workspace::domains {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Also bounds how deeply `walk_spf` follows nested records.
constexpr int kSpfLookupLimit = 10;
constexpr std::size_t kMaxPolicyBytes = 64 * 1024;

// Compares without regard to case and requires the tag to end there: "v=spf1" matches "V=SPF1 mx"
// but not "v=spf10 mx".
bool starts_with_tag(const std::string& record, const std::string& version) {
  std::string r = ascii_lower(trimmed(record));
  std::string v = ascii_lower(version);
  if (r.rfind(v, 0) != 0) return false;
  return r.size() == v.size() || r[v.size()] == ' ' || r[v.size()] == ';';
}

// Lookups that share one deadline: each gets the shorter of its own timeout
// and what is left of the check's.
class Budget {
 public:
  // The deadline starts running here, so a budget must be created when its check starts, not when
  // the check is queued.
  explicit Budget(const CheckSettings& s) : s_(s), deadline_(Clock::now() + s.check_timeout) {}
  // Clamped at zero, so a check past its deadline never hands a negative timeout to a lookup.
  milliseconds left() const {
    return std::max(milliseconds(0),
                    std::chrono::duration_cast<milliseconds>(deadline_ - Clock::now()));
  }
  // Built anew for each lookup because the time left shrinks: with a 5 s lookup timeout and 2 s
  // remaining, the lookup gets 2 s.
  Resolver resolver() const { return Resolver(s_.dns, std::min(s_.lookup_timeout, left())); }
  DnsAnswer txt(const std::string& name) const { return resolver().txt(name); }
  const CheckSettings& settings() const { return s_; }

 private:
  // Held by reference, so the settings must outlive the budget.
  const CheckSettings& s_;
  Clock::time_point deadline_;
};

// Other TXT records commonly share a name with the wanted one, so callers judge missing or
// duplicate records on this filtered list, not on the raw answer.
std::vector<std::string> records_with(const DnsAnswer& answer, const std::string& version) {
  std::vector<std::string> out;
  for (const auto& r : answer.records)
    if (starts_with_tag(r, version)) out.push_back(r);
  return out;
}

CheckResult result(const char* key, const char* title, const char* status, std::string detail) {
  return {key, title, status, std::move(detail)};
}

// Separates "we couldn't find out" from "there is no record". Other statuses go on to the caller's
// own test for missing records, which gives different advice.
bool lookup_failed(const DnsAnswer& a) {
  return a.status == DnsAnswer::Status::timeout || a.status == DnsAnswer::Status::failed;
}

// ---- mx

CheckResult check_mx(const Budget& b, const std::string& domain) {
  constexpr const char* key = "mx";
  constexpr const char* title = "MX records";
  std::string publish = " Publish an MX record naming your mail server, for example \"" + domain +
                        ". MX 10 mail." + domain + ".\".";
  DnsAnswer answer = b.resolver().mx(domain);
  if (lookup_failed(answer))
    return result(key, title, "fail",
                  "Couldn't look up the MX records of " + domain + ": " + answer.why() + ".");
  auto hosts = Resolver::mx_hosts(answer);
  if (hosts.empty())
    return result(key, title, "fail", "No MX record for " + domain + "." + publish);
  // A lone MX with an empty or root host is the standard way to say that a domain takes no mail.
  // It is caught before the address lookups, which would otherwise report it as a host that
  // doesn't resolve.
  if (hosts.size() == 1 && (hosts[0].host.empty() || hosts[0].host == "."))
    return result(key, title, "fail",
                  domain + " publishes a null MX: it accepts no mail." + publish);
  // Every host is tried before judging, so the answer can name all the broken ones. A single
  // broken host fails the check even when others resolve.
  std::vector<std::string> found, broken;
  for (const auto& h : hosts) {
    DnsAnswer addresses = b.resolver().addresses(h.host);
    if (addresses.ok()) {
      found.push_back(h.host + " (" + addresses.records.front() + ")");
    } else {
      broken.push_back(h.host + " (" + addresses.why() + ")");
    }
  }
  auto join = [](const std::vector<std::string>& list) {
    std::string out;
    for (const auto& s : list) out += (out.empty() ? "" : ", ") + s;
    return out;
  };
  if (!broken.empty())
    return result(key, title, "fail",
                  "These MX hosts do not resolve: " + join(broken) +
                      ". Publish A or AAAA records for them, or point the MX records at hosts "
                      "that have addresses.");
  return result(key, title, "pass", "Mail for " + domain + " goes to " + join(found) + ".");
}

// ---- spf

struct SpfWalk {
  // One walk is shared by the whole recursion, so terms in included records add to the same count
  // as those of the domain's own record.
  int lookups = 0;
  // The first failure found; once set, it ends the walk at every level.
  std::string problem;
  // Names already followed. This ends loops, such as two records that include each other.
  std::set<std::string> seen;
};

std::string term_name(std::string term) {
  if (!term.empty() && (term[0] == '+' || term[0] == '-' || term[0] == '~' || term[0] == '?'))
    term.erase(0, 1);
  return term.substr(0, term.find_first_of(":=/"));
}

// "include:spf.example.com" gives "spf.example.com"; a bare "mx" gives an empty string.
std::string term_target(const std::string& term) {
  auto at = term.find_first_of(":=");
  return at == std::string::npos ? std::string() : term.substr(at + 1);
}

// Counts the terms that cost DNS lookups (RFC 7208 4.6.4), following include
// and redirect into the records they name.
void walk_spf(const Budget& b, const std::vector<std::string>& terms, SpfWalk& walk, int depth) {
  for (const auto& term : terms) {
    // Stops at the eleventh lookup, one past the limit, which is enough for `check_spf` to tell
    // that the record costs too much. Returning here also unwinds the outer levels, since they
    // test the same walk.
    if (!walk.problem.empty() || walk.lookups > kSpfLookupLimit) return;
    std::string name = term_name(term);
    // These cost a lookup at the receiver but name no further SPF record, so they are counted
    // without querying DNS.
    if (name == "a" || name == "mx" || name == "ptr" || name == "exists") {
      ++walk.lookups;
    } else if (name == "include" || name == "redirect") {
      ++walk.lookups;
      std::string target = term_target(term);
      // A target with a macro depends on the message being checked and can't be resolved here.
      // Such targets, overly deep ones and those already seen are not followed, but the lookup was
      // counted above.
      if (target.find('%') != std::string::npos || depth >= kSpfLookupLimit ||
          !walk.seen.insert(target).second)
        continue;
      DnsAnswer answer = b.txt(target);
      if (lookup_failed(answer)) {
        walk.problem =
            "the SPF record of " + target + " couldn't be looked up (" + answer.why() + ")";
        return;
      }
      auto spf = records_with(answer, "v=spf1");
      // An included domain must have exactly one SPF record; none or several breaks the record
      // that names it.
      if (spf.size() != 1) {
        walk.problem = name + ":" + target + " names a domain with " +
                       (spf.empty() ? std::string("no SPF record") : "several SPF records");
        return;
      }
      walk_spf(b, spf_terms(spf[0]), walk, depth + 1);
    }
  }
}

CheckResult check_spf(const Budget& b, const std::string& domain) {
  constexpr const char* key = "spf";
  constexpr const char* title = "SPF";
  std::string publish = " Publish one TXT record on " + domain + ": \"v=spf1 mx -all\".";
  DnsAnswer answer = b.txt(domain);
  if (lookup_failed(answer))
    return result(key, title, "fail",
                  "Couldn't look up the TXT records of " + domain + ": " + answer.why() + ".");
  auto spf = records_with(answer, "v=spf1");
  if (spf.empty()) return result(key, title, "fail", "No SPF record on " + domain + "." + publish);
  if (spf.size() > 1)
    return result(key, title, "fail",
                  "Found " + std::to_string(spf.size()) + " SPF records on " + domain +
                      "; receivers reject them all. Merge them into one.");
  auto terms = spf_terms(spf[0]);
  std::string last = terms.empty() ? std::string() : terms.back();
  // With a redirect, the final policy comes from another record, so a missing "all" at the end is
  // accepted.
  bool redirect = std::any_of(terms.begin(), terms.end(),
                              [](const std::string& t) { return term_name(t) == "redirect"; });
  // Only the exact last term counts: "v=spf1 mx -all" is strict, while a record ending in "?all"
  // or "+all" is not.
  bool strict = last == "-all" || last == "~all";
  if (!strict && !redirect)
    return result(key, title, "fail",
                  "The SPF record \"" + spf[0] +
                      "\" does not end in -all or ~all, so any server may send as " + domain +
                      ". End it with -all (or ~all).");
  SpfWalk walk;
  // The domain's own record is already in hand, so an include that leads back to it isn't followed
  // again.
  walk.seen.insert(domain);
  walk_spf(b, terms, walk, 0);
  // Tested before the count, because a walk cut short by a problem has an incomplete count.
  if (!walk.problem.empty())
    return result(key, title, "fail",
                  "The SPF record \"" + spf[0] + "\" is broken: " + walk.problem + ".");
  if (walk.lookups > kSpfLookupLimit)
    return result(key, title, "fail",
                  "The SPF record \"" + spf[0] + "\" needs more than " +
                      std::to_string(kSpfLookupLimit) +
                      " DNS lookups (RFC 7208 allows 10); receivers treat it as an error. "
                      "Replace includes with ip4:/ip6: ranges.");
  // For example, "v=spf1 a mx -all" reports 2 of 10.
  return result(key, title, "pass",
                "One SPF record: \"" + spf[0] + "\" (" + std::to_string(walk.lookups) +
                    " of 10 DNS lookups).");
}

// ---- dkim

std::string strip_spaces(std::string s) {
  // The lambda takes an unsigned char because `isspace` is undefined for negative values, which a
  // plain char can hold.
  s.erase(std::remove_if(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); }),
          s.end());
  return s;
}

CheckResult check_dkim(const Budget& b, const std::string& domain,
                       const std::optional<DkimKey>& key_now) {
  constexpr const char* key = "dkim";
  constexpr const char* title = "DKIM";
  // Without a key there is no selector to look under, so this ends before any DNS query.
  if (!key_now)
    return result(key, title, "fail",
                  domain +
                      " has no DKIM key yet: verify the domain on the Domains page, then "
                      "publish the DKIM record it shows.");
  DnsRecord record = dkim_record(*key_now);
  std::string publish = " Publish TXT " + record.name + " = \"" + record.value + "\".";
  DnsAnswer answer = b.txt(record.name);
  if (lookup_failed(answer))
    return result(key, title, "fail",
                  "Couldn't look up " + record.name + ": " + answer.why() + "." + publish);
  auto found = records_with(answer, "v=DKIM1");
  // A record without the version tag is accepted only when it stands alone; among several there
  // would be no telling which is meant as the key.
  if (found.empty() && answer.records.size() == 1) found = answer.records;  // v= is optional
  if (found.empty())
    return result(key, title, "fail",
                  "No DKIM record under selector " + key_now->selector + "." + publish);
  // One matching record is enough, so another key under the same selector doesn't fail the check.
  for (const auto& r : found) {
    auto tags = tag_list(r);
    // Long keys are often published with spaces inside, so these are removed before comparing. A
    // record without a p= tag yields an empty string here.
    if (strip_spaces(tags["p"]) == key_now->public_key)
      return result(key, title, "pass",
                    "The record under selector " + key_now->selector +
                        " carries the key this server signs with.");
  }
  return result(key, title, "fail",
                "The record under selector " + key_now->selector +
                    " carries a different key, so signatures fail." + publish);
}

// ---- dmarc

CheckResult check_dmarc(const Budget& b, const std::string& domain) {
  constexpr const char* key = "dmarc";
  constexpr const char* title = "DMARC";
  std::string name = "_dmarc." + domain;
  std::string publish =
      " Publish TXT " + name + " = \"v=DMARC1; p=quarantine; rua=mailto:dmarc@" + domain + "\".";
  DnsAnswer answer = b.txt(name);
  if (lookup_failed(answer))
    return result(key, title, "fail", "Couldn't look up " + name + ": " + answer.why() + ".");
  auto found = records_with(answer, "v=DMARC1");
  if (found.empty())
    return result(key, title, "fail", "No DMARC record at " + name + "." + publish);
  if (found.size() > 1)
    return result(key, title, "fail", "Several DMARC records at " + name + "; keep one." + publish);
  auto tags = tag_list(found[0]);
  std::string policy = ascii_lower(tags["p"]);
  // Only a mailto: address counts as a reporting address here.
  bool reports = ascii_lower(tags["rua"]).find("mailto:") != std::string::npos;
  std::string seen = "Found \"" + found[0] + "\".";
  // Judged before the reporting address, so a p=none record gets the advice on its policy even
  // when rua is missing too.
  if (policy == "none")
    return result(key, title, "warn",
                  seen +
                      " p=none only monitors: receivers still deliver mail that fails. Move to "
                      "p=quarantine or p=reject once the reports look clean.");
  if (policy != "reject" && policy != "quarantine")
    return result(key, title, "fail", seen + " The policy p= is missing or unknown." + publish);
  // The policy is quarantine or reject by now, so missing reports only lower the result to a
  // warning.
  if (!reports)
    return result(key, title, "warn",
                  seen + " No reporting address: add rua=mailto:dmarc@" + domain +
                      " to receive the receivers' reports.");
  return result(key, title, "pass", seen);
}

// ---- mta-sts

std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
  // libcurl calls this for each piece of the body. Returning less than the piece's size makes the
  // transfer fail: with 65,000 bytes held, a piece of 600 would pass 65,536, so it is refused and
  // `curl_easy_perform` returns an error.
  auto* body = static_cast<std::string*>(target);
  std::size_t n = size * count;
  if (body->size() + n > kMaxPolicyBytes) return 0;  // too big: abort the transfer
  body->append(data, n);
  return n;
}

// `error` is set when `ok` is false and is worded to continue a sentence, without a capital or a
// full stop. The body counts only when `ok` is true, since a failed fetch may leave part of one
// behind.
struct Fetched {
  bool ok = false;
  std::string body;
  std::string error;
};

Fetched fetch_policy(const Budget& b, const std::string& domain) {
  Fetched out;
  std::string host = "mta-sts." + domain;
  // Resolved with the check's own resolver rather than by libcurl, so the configured DNS settings
  // and the time budget apply to this lookup too.
  DnsAnswer addresses = b.resolver().addresses(host);
  if (!addresses.ok()) {
    out.error = host + " does not resolve (" + addresses.why() + ")";
    return out;
  }
  int port = b.settings().https_port;
  std::string address = addresses.records.front();
  // The pin below separates its fields with colons, so an IPv6 address needs brackets:
  // "2001:db8::1" becomes "[2001:db8::1]".
  if (address.find(':') != std::string::npos) address = "[" + address + "]";
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) {
    out.error = "the HTTPS client could not start";
    return out;
  }
  CURL* c = curl.get();
  std::string url = "https://" + host + ":" + std::to_string(port) + "/.well-known/mta-sts.txt";
  std::string pin = host + ":" + std::to_string(port) + ":" + address;
  // libcurl doesn't copy this list, so it has to stay alive until the transfer is done.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> resolve(
      curl_slist_append(nullptr, pin.c_str()), curl_slist_free_all);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_RESOLVE, resolve.get());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);  // RFC 8461 3.3: no redirects
  // Checks run on several threads, where libcurl's signal-based timeouts must not be used.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  net::trust_system_and_extra(c, b.settings().extra_ca_file);
  // libcurl reads a timeout of 0 as no limit, so a spent budget is passed as 1 ms instead.
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS,
                   static_cast<long>(std::max<std::int64_t>(1, b.left().count())));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &out.body);
  CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    out.error = "the policy at " + url + " couldn't be fetched (" + curl_easy_strerror(rc) + ")";
    return out;
  }
  // An HTTP error status still counts as a successful transfer for libcurl, so it needs its own
  // test; otherwise an error page would be parsed as a policy.
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) {
    out.error = "the policy at " + url + " answered HTTP " + std::to_string(status);
    return out;
  }
  out.ok = true;
  return out;
}

CheckResult check_mta_sts(const Budget& b, const std::string& domain) {
  constexpr const char* key = "mta-sts";
  constexpr const char* title = "MTA-STS";
  std::string name = "_mta-sts." + domain;
  std::string publish = " Publish TXT " + name +
                        " = \"v=STSv1; id=20240101\" and serve the policy at https://mta-sts." +
                        domain +
                        "/.well-known/mta-sts.txt with \"mode: enforce\" and one \"mx:\" "
                        "line per MX host.";
  DnsAnswer answer = b.txt(name);
  if (lookup_failed(answer))
    return result(key, title, "fail", "Couldn't look up " + name + ": " + answer.why() + ".");
  auto found = records_with(answer, "v=STSv1");
  // The DNS record only announces the policy, so the file is fetched only once exactly one record
  // is found.
  if (found.size() != 1)
    return result(key, title, "fail",
                  (found.empty() ? "No MTA-STS record at " : "Several MTA-STS records at ") + name +
                      "." + publish);
  Fetched fetched = fetch_policy(b, domain);
  if (!fetched.ok)
    return result(key, title, "fail", "The record is there, but " + fetched.error + "." + publish);
  StsPolicy policy = parse_sts_policy(fetched.body);
  if (policy.version != "STSv1")
    return result(key, title, "fail", "The policy file is not an STSv1 policy." + publish);
  auto hosts = Resolver::mx_hosts(b.resolver().mx(domain));
  std::vector<std::string> uncovered;
  // Each MX host needs at least one matching pattern. If the policy lists only mx1.example.com and
  // the domain also uses mx2.example.com, the second is reported.
  for (const auto& h : hosts) {
    bool covered = std::any_of(policy.mx.begin(), policy.mx.end(),
                               [&](const std::string& p) { return sts_pattern_covers(p, h.host); });
    if (!covered) uncovered.push_back(h.host);
  }
  if (!uncovered.empty()) {
    std::string list;
    for (const auto& h : uncovered) list += (list.empty() ? "" : ", ") + h;
    return result(key, title, "fail",
                  "The policy does not cover the MX hosts " + list +
                      ": senders that enforce it cannot deliver. Add an \"mx:\" line for each.");
  }
  // The mode is judged last, so a policy in testing mode that misses a host fails instead of
  // getting the milder warning.
  if (policy.mode == "enforce")
    return result(key, title, "pass", "Policy in enforce mode, covering every MX host.");
  if (policy.mode == "testing")
    return result(key, title, "warn",
                  "Policy in testing mode: failures are reported but mail still flows without "
                  "TLS. Switch to \"mode: enforce\".");
  return result(
      key, title, "fail",
      "The policy's mode is \"" + policy.mode + "\": TLS is not required. Use \"mode: enforce\".");
}

// ---- tls-rpt

CheckResult check_tls_rpt(const Budget& b, const std::string& domain) {
  constexpr const char* key = "tls-rpt";
  constexpr const char* title = "TLS reporting";
  std::string name = "_smtp._tls." + domain;
  std::string publish =
      " Publish TXT " + name + " = \"v=TLSRPTv1; rua=mailto:tls-reports@" + domain + "\".";
  DnsAnswer answer = b.txt(name);
  if (lookup_failed(answer))
    return result(key, title, "fail", "Couldn't look up " + name + ": " + answer.why() + ".");
  auto found = records_with(answer, "v=TLSRPTv1");
  if (found.size() != 1)
    return result(key, title, "fail",
                  (found.empty() ? "No TLS-RPT record at " : "Several TLS-RPT records at ") + name +
                      "." + publish);
  std::string rua = ascii_lower(tag_list(found[0])["rua"]);
  // Reports may go by mail or be posted over HTTPS, so either scheme is enough, unlike in the
  // DMARC check.
  if (rua.find("mailto:") == std::string::npos && rua.find("https:") == std::string::npos)
    return result(key, title, "fail",
                  "The record \"" + found[0] + "\" has no reporting address." + publish);
  return result(key, title, "pass", "Found \"" + found[0] + "\".");
}

// ---- dnssec

CheckResult check_dnssec(const Budget& b, const std::string& domain) {
  constexpr const char* key = "dnssec";
  constexpr const char* title = "DNSSEC";
  // Asks for the MX type, the records that mail delivery to the domain depends on.
  DnsAnswer answer = b.resolver().validated(domain, ns_t_mx);
  if (lookup_failed(answer))
    return result(key, title, "fail", "Couldn't look up " + domain + ": " + answer.why() + ".");
  // Broken signatures are worse than none, because validating resolvers refuse the answer; hence a
  // failure here and only a warning for an unsigned zone below.
  if (answer.bogus)
    return result(key, title, "fail",
                  "The DNSSEC signatures of " + domain +
                      " do not validate: resolvers that check them refuse its records. Re-sign "
                      "the zone and check the DS record at the parent.");
  if (answer.secure)
    return result(key, title, "pass", "The records of " + domain + " are signed and validate.");
  return result(key, title, "warn",
                domain +
                    " is not signed with DNSSEC, so its records can be forged on the way. "
                    "Sign the zone at your DNS host and publish the DS record at the registrar.");
}

}  // namespace

std::vector<CheckResult> run_checks(const CheckSettings& settings, const std::string& domain,
                                    const std::optional<DkimKey>& dkim_key) {
  // The order here is the order of the results. The lambdas refer to the arguments, which stay
  // valid because every check has finished by the time this function returns.
  std::vector<std::function<CheckResult(const Budget&)>> checks = {
      [&](const Budget& b) { return check_mx(b, domain); },
      [&](const Budget& b) { return check_spf(b, domain); },
      [&](const Budget& b) { return check_dkim(b, domain, dkim_key); },
      [&](const Budget& b) { return check_dmarc(b, domain); },
      [&](const Budget& b) { return check_mta_sts(b, domain); },
      [&](const Budget& b) { return check_tls_rpt(b, domain); },
      [&](const Budget& b) { return check_dnssec(b, domain); },
  };
  // Declared after `checks` so that it is destroyed first: futures from `std::async` wait for
  // their thread on destruction, so even when an exception leaves this function no thread uses a
  // destroyed entry.
  std::vector<std::future<CheckResult>> running;
  for (auto& check : checks)
    running.push_back(std::async(std::launch::async, [&settings, &check] {
      // Created on the check's own thread, so each check has the full check timeout and a slow one
      // takes no time from the others.
      Budget budget(settings);
      return check(budget);
    }));
  std::vector<CheckResult> results;
  // Waits in list order whichever finishes first, so the total is about that of the slowest check.
  // An exception thrown in a check is rethrown here.
  for (auto& r : running) results.push_back(r.get());
  return results;
}

}  // namespace workspace::domains
