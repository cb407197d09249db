#pragma once

// Time-based one-time passwords (RFC 6238: HMAC-SHA1, 30 s steps, 6 digits).

#include <cstdint>
#include <optional>
#include <string>

namespace workspace::totp {

// A new random secret, Base32 without padding (160 bits).
std::string generate_secret();

// The code for the step containing `unix_seconds`.
std::string code_at(const std::string& base32_secret, std::int64_t unix_seconds);

// The step number of the accepted code (one step of drift either way), or
// nothing when the code does not match.
std::optional<std::int64_t> match(const std::string& base32_secret, const std::string& code,
                                  std::int64_t unix_seconds);

}  // namespace workspace::totp
