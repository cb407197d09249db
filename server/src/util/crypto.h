#pragma once

// Small cryptographic helpers over libsodium and OpenSSL.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace workspace::crypto {

using Bytes = std::vector<std::uint8_t>;

// Call once before anything else (idempotent).
void init();

Bytes random_bytes(std::size_t n);
// Random identifier made of [a-z0-9], safe in URL paths and JMAP patch paths.
std::string random_id(std::size_t length = 16);
// n random decimal digits (uniform).
std::string random_digits(std::size_t n);
// A random opaque token (base64url of 32 bytes).
std::string random_token();

std::string base64url_encode(std::string_view data);
std::string base64url_encode(const Bytes& data);
std::optional<std::string> base64url_decode(std::string_view text);
std::string base64_encode(std::string_view data);
std::string base32_encode(const Bytes& data);  // RFC 4648, no padding
std::optional<Bytes> base32_decode(std::string_view text);

Bytes sha256(std::string_view data);
std::string sha256_hex(std::string_view data);
Bytes hmac_sha1(const Bytes& key, const Bytes& message);

bool constant_time_equal(std::string_view a, std::string_view b);

// Argon2id (libsodium crypto_pwhash_str). Throws on out-of-memory.
std::string hash_password(std::string_view password);
bool verify_password(std::string_view stored_hash, std::string_view password);

}  // namespace workspace::crypto
