#pragma once

// Limits on what users store in their mail settings and filter rules.

#include <cstddef>
#include <cstdint>

namespace workspace::settings {

// HTML of a signature or of the organisation footer, as sent (before cleaning).
inline constexpr std::size_t kMaxSignatureBytes = 64 * 1024;
inline constexpr std::size_t kMaxFooterBytes = 64 * 1024;
// The out-of-office subject and message.
inline constexpr std::size_t kMaxAutoReplySubjectBytes = 500;
inline constexpr std::size_t kMaxAutoReplyMessageBytes = 20 * 1024;
// One automatic reply per sender within this time (and per period of being away).
inline constexpr std::int64_t kAutoReplyIntervalSeconds = 7 * 24 * 3600;
// Elements nested deeper than this are dropped from stored HTML.
inline constexpr int kMaxHtmlDepth = 64;

}  // namespace workspace::settings
