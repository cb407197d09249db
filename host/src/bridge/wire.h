#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "bridge/invocation.h"
#include "bridge/responder.h"

namespace corvane::bridge {

// How a command call travels from the page: a POST body made of a 4-byte
// big-endian length N, N bytes of JSON {"command", "args", "blobs": [sizes]}
// and then the byte blocks one after another. Throws CommandError on any
// malformed envelope.
Invocation decode_invocation(std::span<const std::uint8_t> body);

// How the answer travels back: 200 with application/json (the result) or
// application/octet-stream (a byte result); 400 with {"error": text}.
inline constexpr const char* kBytesContentType = "application/octet-stream";
struct WireReply {
  int status = 200;
  std::string content_type;
  Bytes body;
};
// Byte results are moved into the reply, not copied.
WireReply encode_outcome(Outcome outcome);

// JSON text that never throws on invalid UTF-8 (it is replaced).
std::string dump_json(const nlohmann::json& value);

}  // namespace corvane::bridge
