// Authentication-Results field values (RFC 8601) as any sender can write them.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "mime/auth_results.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view value(reinterpret_cast<const char*>(data), size);
  auto parsed = workspace::mime::parse_auth_results(value);
  // Stays empty when the value does not parse, so trusted_verdict also runs on no fields at all; a
  // parsed value gives it two, the second built from the parsed spf alone.
  std::vector<workspace::mime::AuthResults> fields;
  if (parsed) {
    fields.push_back(*parsed);
    fields.push_back(workspace::mime::uniform_verdict(parsed->spf));
  }
  (void)workspace::mime::trusted_verdict(fields,
                                         {"mx.corp.test", std::string(value.substr(0, 16))});
  return 0;
}
