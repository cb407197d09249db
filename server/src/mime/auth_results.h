#pragma once

// Authentication-Results fields (RFC 8601): what a receiving mail server
// recorded about a message's SPF, DKIM and DMARC checks. Any sender can
// write such a field, so a verdict counts only when it carries the
// identifier of a receiving server this one is told to trust.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace workspace::mime {

struct AuthResults {
  std::string authserv_id;       // who recorded the results, lower case
  std::string spf, dkim, dmarc;  // lower case; empty when the field names no result
};

// The same result for all three checks (mail this server vouches for itself).
AuthResults uniform_verdict(const std::string& result);

// One field's value, unfolded. Nothing when it names no authserv-id.
std::optional<AuthResults> parse_auth_results(std::string_view value);

// The topmost field (the one added last, on the way in) whose authserv-id
// is one of `trusted` (compared without case). Nothing when none is.
std::optional<AuthResults> trusted_verdict(const std::vector<AuthResults>& fields,
                                           const std::vector<std::string>& trusted);

}  // namespace workspace::mime
