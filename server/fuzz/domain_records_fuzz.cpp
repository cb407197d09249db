// DNS TXT records and MTA-STS policy files as any domain's owner can publish
// them: the readers the deliverability checks use.

#include <cstddef>
#include <cstdint>
#include <string>

#include "domains/records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto tags = workspace::domains::tag_list(text);
  (void)workspace::domains::spf_terms(text);
  auto policy = workspace::domains::parse_sts_policy(text);
  std::string host = tags.count("p") ? tags["p"] : text.substr(0, 64);
  for (const auto& pattern : policy.mx) (void)workspace::domains::sts_pattern_covers(pattern, host);
  return 0;
}
