#pragma once

// Readers of the DNS records and policy files the deliverability checks look
// at (all outside input: bounded, never throwing).

#include <map>
#include <string>
#include <vector>

namespace workspace::domains {

// "k=v; k2=v2" tag lists (DKIM, DMARC, MTA-STS, TLS-RPT records); keys lower
// case, values trimmed, the first of a repeated key kept.
std::map<std::string, std::string> tag_list(const std::string& record);

// The MTA-STS policy file (RFC 8461 3.2): "key: value" lines; `mx` repeats.
struct StsPolicy {
  std::string version;
  std::string mode;
  std::vector<std::string> mx;
  std::string max_age;
};
StsPolicy parse_sts_policy(const std::string& text);

// Whether an MX host is covered by a policy pattern ("mail.example.com" or
// "*.example.com", one label for the star).
bool sts_pattern_covers(const std::string& pattern, const std::string& host);

// The terms of an SPF record after "v=spf1", lower case.
std::vector<std::string> spf_terms(const std::string& record);

}  // namespace workspace::domains
