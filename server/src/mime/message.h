#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mime/auth_results.h"

namespace workspace::mime {

struct Address {
  std::string name;  // empty when the header gives no display name
  std::string email;
};

// One header field as written: the name, and the octets after the colon
// without the final line end (folding kept).
struct HeaderField {
  std::string name;
  std::string raw;
};

// One leaf part of a message. Multipart containers are walked, not listed.
struct BodyPart {
  std::string part_id;                // "1", "2", ... in depth-first order
  std::string type;                   // lower-case media type, e.g. "text/plain"
  std::string charset;                // as declared, may be empty
  std::string disposition;            // "inline", "attachment" or empty
  std::string name;                   // file name, decoded; may be empty
  std::string cid;                    // Content-ID without angle brackets; may be empty
  std::vector<std::string> language;  // Content-Language tags
  std::string location;               // Content-Location; may be empty
  std::uint64_t size = 0;             // decoded size in bytes
  bool is_text = false;               // text/plain or text/html with decoded text below
  std::string text;                   // UTF-8 text of text/* parts
};

// The MIME tree: containers with their children, leaves pointing into parts.
struct StructureNode {
  std::string type;                 // lower-case media type
  std::string disposition;          // of a container; leaves keep theirs in BodyPart
  std::optional<std::size_t> leaf;  // index into ParsedMessage::parts
  std::vector<HeaderField> headers;
  std::vector<StructureNode> children;
};

struct ListUnsubscribe {
  std::string mailto;  // first mailto: URI, empty when none
  std::string http;    // first http(s): URI, empty when none
  bool one_click = false;
};

// What the store needs to know about a raw message. The raw bytes are never
// changed by parsing; this is a read-only view of them.
struct ParsedMessage {
  std::string subject;
  std::vector<Address> from, sender, to, cc, bcc, reply_to;
  std::vector<std::string> message_id, in_reply_to, references;  // without <>
  std::optional<std::int64_t> sent_at;                           // Date header, Unix seconds
  std::vector<BodyPart> parts;                                   // every leaf part
  std::vector<std::size_t> text_body, html_body, attachments;    // indexes into parts
  std::vector<HeaderField> headers;                              // of the top level, in order
  StructureNode structure;                                       // the whole body
  std::string preview;
  bool has_attachment = false;
  std::optional<ListUnsubscribe> list_unsubscribe;
  std::vector<AuthResults> authentication_results;  // every such field, topmost first
  bool auto_submitted = false;  // Auto-Submitted other than "no", or Precedence bulk/list/junk
  bool is_list = false;         // a List-Id or any RFC 2369 List-* header
};

// Parses a message as far as it can be parsed; never throws on bad input.
ParsedMessage parse_message(std::string_view raw);

// Decoded content of one leaf part (by part id) with its media type and name.
struct PartContent {
  std::string type;
  std::string name;
  std::string bytes;
};
std::optional<PartContent> extract_part(std::string_view raw, std::string_view part_id);

// Turns possibly broken bytes into valid UTF-8 (invalid sequences become U+FFFD).
std::string to_valid_utf8(std::string_view bytes);

}  // namespace workspace::mime
