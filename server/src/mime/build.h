#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mime/message.h"

namespace workspace::mime {

struct OutgoingAttachment {
  std::string type;  // "message/rfc822" embeds the bytes as a message
  std::string name;
  std::string bytes;
  std::string cid;  // non-empty: an inline part referred to as cid: from the HTML
};

// A message to compose. Text is always sent; HTML makes it an alternative.
struct OutgoingMessage {
  Address from;
  std::optional<Address> sender;
  std::vector<Address> to, cc, bcc, reply_to;
  std::string subject;
  std::string text;
  std::string html;
  std::vector<std::string> in_reply_to, references;  // without <>
  std::string message_id;                            // without <>; generated when empty
  std::int64_t date = 0;                             // Unix seconds; now when 0
  std::vector<OutgoingAttachment> attachments;
  std::vector<std::pair<std::string, std::string>> extra_headers;
};

// One part of a body given as a tree: a container ("multipart/...") with
// children, or a leaf with its content.
struct OutgoingPart {
  std::string type;  // lower-case media type
  std::vector<OutgoingPart> children;
  std::string bytes;    // leaf content (UTF-8 text for text/*)
  std::string charset;  // text leaves; utf-8 when empty
  std::string name, disposition, cid, location;
  std::vector<std::string> language;
  std::vector<HeaderField> headers;                              // further fields, raw values
  std::vector<std::pair<std::string, std::string>> type_params;  // e.g. {"method", "REQUEST"}
};

// Serialises a message as RFC 5322 bytes with CRLF line ends.
std::string build_message(const OutgoingMessage& message);
// Same, with the body built from a tree (text, html and attachments of
// `message` are not used).
std::string build_message(const OutgoingMessage& message, const OutgoingPart& body);

// Counts the leaves of a tree.
std::size_t count_leaves(const OutgoingPart& part);

// Replaces every field of the given names in the header block by the given
// fields (raw values, written right after "Name:"), in their order.
std::string set_headers(std::string_view raw, const std::vector<HeaderField>& fields);

// A new Message-ID (without <>) on the given domain.
std::string new_message_id(std::string_view domain);

// Returns the raw message without any header of that name (case-insensitive);
// every other byte is kept as it was.
std::string remove_header(std::string_view raw, std::string_view name);

// Prepends header lines ("Name: value") to a raw message.
std::string prepend_header(std::string_view raw, std::string_view name, std::string_view value);

}  // namespace workspace::mime
