#pragma once

// Limits of the mail objects, announced in the session's mail capabilities.

#include <cstdint>

namespace workspace::jmap {

// The server's own Email properties ("kiv:...") and limits.
inline constexpr const char* kKivMail = "urn:kiv:params:jmap:mail";

// Longest folder name, in octets.
inline constexpr std::int64_t kMaxSizeMailboxName = 255;
// Body parts (leaves) of one message, at create and at import.
inline constexpr std::int64_t kMaxPartsPerEmail = 256;
// Total decoded size of the attachments of one message, at create and at import.
inline constexpr std::int64_t kMaxSizeAttachmentsPerEmail = 50 * 1024 * 1024;
// Values of `header:` members given on create, in octets each.
inline constexpr std::size_t kMaxSizeHeaderValue = 16 * 1024;
// An uploaded blob that no message took in is dropped after this many seconds.
inline constexpr std::int64_t kUploadBlobLifetimeSeconds = 24 * 60 * 60;

}  // namespace workspace::jmap
