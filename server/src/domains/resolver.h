#pragma once

// DNS lookups for the domain checks, through libunbound. Every lookup has its
// own deadline and answers within it (a dead server gives `timeout`, never a
// hang). With a server set (--dns-server HOST:PORT) only that server is asked,
// over UDP with TCP when an answer is truncated; without one, the servers of
// /etc/resolv.conf and the names of /etc/hosts.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace workspace::domains {

struct DnsSettings {
  std::string server;        // "HOST:PORT"; empty = the system resolver
  std::string trust_anchor;  // DNSSEC trust-anchor file; empty = the root key when installed
};

struct DnsAnswer {
  enum class Status { ok, no_data, no_domain, failed, timeout };
  Status status = Status::failed;
  std::vector<std::string> records;  // TXT: the strings of one record joined; MX: "PREF HOST"
  bool secure = false;               // validated by DNSSEC (only for validated lookups)
  bool bogus = false;                // signed, but the signatures do not check
  std::string error;                 // why it failed, for the check details

  bool ok() const { return status == Status::ok; }
  // A short English account of a lookup that found nothing: "no such name",
  // "no records of that type", "timed out", ...
  std::string why() const;
};

struct MxHost {
  int preference = 0;
  std::string host;  // lower case, no trailing dot
};

class Resolver {
 public:
  explicit Resolver(DnsSettings settings,
                    std::chrono::milliseconds timeout = std::chrono::milliseconds(4000));

  DnsAnswer txt(const std::string& name) const;
  DnsAnswer mx(const std::string& name) const;
  // A and AAAA records as text addresses.
  DnsAnswer addresses(const std::string& name) const;
  // A lookup of `type` (1 = A, 16 = TXT, 15 = MX, 48 = DNSKEY, ...) with
  // DNSSEC validation against the trust anchor; `secure` and `bogus` say how
  // it went.
  DnsAnswer validated(const std::string& name, int type) const;

  static std::vector<MxHost> mx_hosts(const DnsAnswer& answer);

  const DnsSettings& settings() const { return settings_; }
  std::chrono::milliseconds timeout() const { return timeout_; }

 private:
  DnsAnswer lookup(const std::string& name, int type, bool validate) const;
  DnsSettings settings_;
  std::chrono::milliseconds timeout_;
};

// A host name as DNS takes it: lower case, 1-253 characters, labels of letters,
// digits and hyphens (underscores allowed for service labels), at least two.
bool valid_domain_name(const std::string& name);

}  // namespace workspace::domains
