/*
 * Parses DNS record texts and the MTA-STS policy into plain values, leaving it to the caller to
 * judge them. Malformed parts are skipped instead of reported, so an absent tag or an empty policy
 * member can also mean unreadable input.
 */
#include "domains/records.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "util/text.h"

namespace workspace::domains {

std::map<std::string, std::string> tag_list(const std::string& record) {
  std::map<std::string, std::string> tags;
  std::size_t start = 0;
  while (start <= record.size()) {
    std::size_t end = record.find(';', start);
    if (end == std::string::npos) end = record.size();
    std::string part = record.substr(start, end - start);
    auto eq = part.find('=');
    if (eq != std::string::npos) {
      std::string k = ascii_lower(trimmed(part.substr(0, eq)));
      // Splitting at the first "=" keeps any later ones in the value, such as the padding of a
      // base64 key.
      if (!k.empty() && !tags.count(k)) tags[k] = trimmed(part.substr(eq + 1));
    }
    start = end + 1;
  }
  return tags;
}

StsPolicy parse_sts_policy(const std::string& text) {
  StsPolicy policy;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string k = ascii_lower(trimmed(line.substr(0, colon)));
    std::string v = trimmed(line.substr(colon + 1));
    // A repeated version, mode or max_age overwrites the earlier one, while mx lines add up.
    // Unknown keys are ignored.
    if (k == "version")
      policy.version = v;
    else if (k == "mode")
      policy.mode = ascii_lower(v);
    else if (k == "mx")
      policy.mx.push_back(ascii_lower(v));
    else if (k == "max_age")
      policy.max_age = v;
  }
  return policy;
}

bool sts_pattern_covers(const std::string& pattern, const std::string& host) {
  std::string p = ascii_lower(pattern), h = ascii_lower(host);
  if (!p.empty() && p.back() == '.') p.pop_back();
  if (!h.empty() && h.back() == '.') h.pop_back();
  if (p.rfind("*.", 0) == 0) {
    auto dot = h.find('.');
    // For "*.example.com", "mail.example.com" leaves ".example.com" after its first label and
    // matches; "a.mail.example.com" leaves ".mail.example.com" and does not.
    return dot != std::string::npos && dot > 0 && h.substr(dot) == p.substr(1);
  }
  return !p.empty() && p == h;
}

std::vector<std::string> spf_terms(const std::string& record) {
  std::istringstream in(record);
  std::vector<std::string> terms;
  std::string t;
  in >> t;  // v=spf1
  while (in >> t) terms.push_back(ascii_lower(t));
  return terms;
}

}  // namespace workspace::domains
