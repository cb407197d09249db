#pragma once

// The live deliverability checks of a mail domain. Each check has a stable
// key, runs against DNS (and, for MTA-STS, the policy host) within its own
// deadline, and says in its detail what it found and what to publish.
//
//   mx        MX records exist and their hosts resolve
//   spf       exactly one SPF record, ending in -all or ~all, within 10 lookups
//   dkim      the record under the current selector carries our key
//   dmarc     a record with p=reject or quarantine and a reporting address
//   mta-sts   the _mta-sts record and an enforce policy covering the MX hosts
//   tls-rpt   _smtp._tls with a reporting address
//   dnssec    the domain's records validate (AD); unsigned warns

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "domains/dkim.h"
#include "domains/records.h"
#include "domains/resolver.h"

namespace workspace::domains {

struct CheckResult {
  std::string key;
  std::string title;
  std::string status;  // "pass", "warn" or "fail"
  std::string detail;
};

struct CheckSettings {
  DnsSettings dns;
  std::chrono::milliseconds lookup_timeout{3000};
  std::chrono::milliseconds check_timeout{8000};
  std::string extra_ca_file;  // trusted besides the system store for the MTA-STS policy
  int https_port = 443;       // where the MTA-STS policy host listens
};

// Runs the seven checks for `domain` in parallel; `dkim_key` is the domain's
// current key (none when it has no key). The results come in the order above.
std::vector<CheckResult> run_checks(const CheckSettings& settings, const std::string& domain,
                                    const std::optional<DkimKey>& dkim_key);

}  // namespace workspace::domains
