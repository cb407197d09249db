/*
 * Computes and checks six-digit codes from a Base32 secret and the clock. Time is cut into
 * 30-second steps, and code_at and match both go through code_for_step, so they agree on the code
 * of a given step. Nothing is stored here, and a secret that does not decode gives an empty
 * result.
 */
#include "oauth/totp.h"

#include "util/crypto.h"

namespace workspace::totp {

namespace {
constexpr std::int64_t kStep = 30;

std::string code_for_step(const crypto::Bytes& key, std::int64_t step) {
  crypto::Bytes counter(8);
  // The step goes in big-endian: step 258 fills the last two bytes with 1 and 2.
  for (int i = 7; i >= 0; --i) {
    counter[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(step & 0xff);
    step >>= 8;
  }
  crypto::Bytes mac = crypto::hmac_sha1(key, counter);
  std::size_t offset = mac[19] & 0x0f;
  // The offset is 0 to 15, so the last byte read is at most mac[18]; masking the top bit keeps the
  // number below 2^31.
  std::uint32_t bin = (static_cast<std::uint32_t>(mac[offset] & 0x7f) << 24) |
                      (static_cast<std::uint32_t>(mac[offset + 1]) << 16) |
                      (static_cast<std::uint32_t>(mac[offset + 2]) << 8) |
                      static_cast<std::uint32_t>(mac[offset + 3]);
  std::string code = std::to_string(bin % 1000000);
  // Leading zeros are restored: 4217 becomes 004217.
  return std::string(6 - code.size(), '0') + code;
}
}  // namespace

std::string generate_secret() { return crypto::base32_encode(crypto::random_bytes(20)); }

std::string code_at(const std::string& base32_secret, std::int64_t unix_seconds) {
  auto key = crypto::base32_decode(base32_secret);
  if (!key) return {};
  return code_for_step(*key, unix_seconds / kStep);
}

std::optional<std::int64_t> match(const std::string& base32_secret, const std::string& code,
                                  std::int64_t unix_seconds) {
  auto key = crypto::base32_decode(base32_secret);
  if (!key || code.size() != 6) return std::nullopt;
  std::int64_t now_step = unix_seconds / kStep;
  // At 95 seconds now_step is 3, so steps 2, 3 and 4 are tried, oldest first.
  for (std::int64_t step = now_step - 1; step <= now_step + 1; ++step) {
    if (crypto::constant_time_equal(code_for_step(*key, step), code)) return step;
  }
  return std::nullopt;
}

}  // namespace workspace::totp
