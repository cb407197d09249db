// libFuzzer entry for the contact import's vCard reading: any bytes, as a
// user's file would arrive at POST /contacts/import. Every card is read (and
// written back out, as an export would) without a crash, a sanitizer report
// or a leak.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "contacts/vcard.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = workspace::contacts::parse_vcards(text);
  if (!parsed.cards.empty()) (void)workspace::contacts::to_vcards(parsed.cards);
  return 0;
}
