// Received messages: the whole MIME parse (structure, charsets, encodings,
// addresses, dates, list and authentication headers, HTML bodies), every
// part's content by its id, and the JMAP header forms of every header field.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "mime/headers.h"
#include "mime/message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace workspace::mime;
  std::string_view raw(reinterpret_cast<const char*>(data), size);
  ParsedMessage parsed = parse_message(raw);
  for (const auto& part : parsed.parts) (void)extract_part(raw, part.part_id);
  (void)extract_part(raw, "1.2.3");
  for (const auto& field : parsed.headers) {
    (void)header_as_text(field.raw);
    (void)header_as_addresses(field.raw);
    (void)header_as_grouped_addresses(field.raw);
    (void)header_as_message_ids(field.raw);
    (void)header_as_date(field.raw);
    (void)header_as_urls(field.raw);
  }
  return 0;
}
