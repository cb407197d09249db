/*
 * Converts between the bytes of a page call and the bridge's own types. decode_invocation reads a
 * length-prefixed JSON head, then cuts the rest of the body into blobs of the sizes the head
 * lists. encode_outcome picks status, content type and body from how the call ended.
 */
#include "bridge/wire.h"

namespace corvane::bridge {

std::string dump_json(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Invocation decode_invocation(std::span<const std::uint8_t> body) {
  // Must come first: the next lines read four bytes, and body.size() - 4 would wrap round on a
  // shorter body.
  if (body.size() < 4) throw CommandError("malformed command call");
  // Big-endian, so the bytes 0, 0, 1, 2 mean 258.
  const std::size_t head_size = (std::size_t{body[0]} << 24) | (std::size_t{body[1]} << 16) |
                                (std::size_t{body[2]} << 8) | std::size_t{body[3]};
  if (head_size > body.size() - 4) throw CommandError("malformed command call");
  const auto head_bytes = body.subspan(4, head_size);
  // With exceptions off, bad JSON yields a discarded value, which is not an object and so fails
  // the next check.
  nlohmann::json head = nlohmann::json::parse(head_bytes.begin(), head_bytes.end(), nullptr,
                                              /*allow_exceptions=*/false);
  if (!head.is_object() || !head.contains("command") || !head["command"].is_string()) {
    throw CommandError("malformed command call");
  }
  Invocation call;
  call.command = head["command"].get<std::string>();
  if (head.contains("args") && !head["args"].is_null()) {
    if (!head["args"].is_object())
      throw CommandError(call.command + ": arguments must be a record");
    call.args = std::move(head["args"]);
  }
  std::size_t offset = 4 + head_size;
  if (head.contains("blobs")) {
    const auto& sizes = head["blobs"];
    if (!sizes.is_array()) throw CommandError("malformed command call");
    for (const auto& size : sizes) {
      // offset never passes the end of the body, so the subtraction cannot wrap, and comparing
      // with what remains avoids an overflowing sum.
      if (!size.is_number_unsigned() || size.get<std::size_t>() > body.size() - offset) {
        throw CommandError("malformed command call");
      }
      const auto n = size.get<std::size_t>();
      call.blobs.emplace_back(body.begin() + static_cast<std::ptrdiff_t>(offset),
                              body.begin() + static_cast<std::ptrdiff_t>(offset + n));
      offset += n;
    }
  }
  // The blocks must use up the body exactly: a 20-byte head with blobs of 3 and 5 bytes needs 4 +
  // 20 + 8 = 32 bytes.
  if (offset != body.size()) throw CommandError("malformed command call");
  return call;
}

WireReply encode_outcome(Outcome outcome) {
  WireReply reply;
  if (!outcome.ok) {
    reply.status = 400;
    reply.content_type = "application/json";
    const auto text = dump_json({{"error", outcome.error}});
    reply.body.assign(text.begin(), text.end());
  } else if (outcome.bytes) {
    reply.content_type = kBytesContentType;
    reply.body = std::move(*outcome.bytes);
  } else {
    reply.content_type = "application/json";
    const auto text = dump_json(outcome.json);
    reply.body.assign(text.begin(), text.end());
  }
  return reply;
}

}  // namespace corvane::bridge
