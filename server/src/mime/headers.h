#pragma once

// Header fields of a message or body part, and their parsed forms (the forms
// a JMAP client asks for with `header:Name:asText` and the like). Decoding
// and encoding go through GMime.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mime/message.h"

namespace workspace::mime {

struct AddressGroup {
  std::optional<std::string> name;  // none for addresses outside any group
  std::vector<Address> addresses;
};

// Parsed forms of one raw value; nothing when the value does not parse.
std::string header_as_text(std::string_view raw);
std::vector<Address> header_as_addresses(std::string_view raw);
std::vector<AddressGroup> header_as_grouped_addresses(std::string_view raw);
std::optional<std::vector<std::string>> header_as_message_ids(std::string_view raw);
// RFC 3339 with the header's own offset ("2024-09-03T11:12:00+02:00").
std::optional<std::string> header_as_date(std::string_view raw);
std::optional<std::vector<std::string>> header_as_urls(std::string_view raw);

// Encoded header values for the same forms (for building a message). Each
// returns the value without the leading space or line end.
std::string encode_text_header(std::string_view text);
std::string encode_addresses_header(const std::vector<AddressGroup>& groups);
std::string encode_message_ids_header(const std::vector<std::string>& ids);
std::optional<std::string> encode_date_header(std::string_view rfc3339);
std::string encode_urls_header(const std::vector<std::string>& urls);

// A field name of printable ASCII without a colon.
bool valid_header_name(std::string_view name);
// A raw value that cannot start a new header field: every line break is
// CRLF or LF followed by white space (a folded line).
bool safe_raw_header_value(std::string_view value);

}  // namespace workspace::mime
