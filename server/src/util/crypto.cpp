/*
 * Wraps libsodium for randomness, base64, SHA-256 and password hashing, and OpenSSL for HMAC-SHA1;
 * base32 is done by hand with a small bit buffer. The functions that need libsodium set up call
 * init() themselves or go through one that does, so they work in any order. Decoders report
 * malformed text with nullopt, while failures inside the libraries throw.
 */
#include "util/crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sodium.h>

#include <stdexcept>

namespace workspace::crypto {

void init() {
  // sodium_init() returns 1 when it has already run, so only a negative result is a failure.
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to initialise");
}

Bytes random_bytes(std::size_t n) {
  init();
  Bytes out(n);
  randombytes_buf(out.data(), n);
  return out;
}

std::string random_id(std::size_t length) {
  init();
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  out.reserve(length);
  // 36 is the number of characters in kAlphabet without its closing NUL, and must change with it.
  // randombytes_uniform avoids the bias a plain remainder would bring.
  for (std::size_t i = 0; i < length; ++i) out += kAlphabet[randombytes_uniform(36)];
  return out;
}

std::string random_digits(std::size_t n) {
  init();
  std::string out;
  // Leading zeros are possible, so the result must be kept as text and not turned into a number.
  for (std::size_t i = 0; i < n; ++i) out += static_cast<char>('0' + randombytes_uniform(10));
  return out;
}

// 32 bytes give 43 characters without padding.
std::string random_token() { return base64url_encode(random_bytes(32)); }

std::string base64url_encode(std::string_view data) {
  init();
  // The length libsodium gives includes the closing NUL, which the resize below cuts off again.
  std::string out(sodium_base64_encoded_len(data.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING),
                  '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(data.data()),
                    data.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.resize(out.find('\0'));
  return out;
}

std::string base64url_encode(const Bytes& data) {
  return base64url_encode(
      std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

std::optional<std::string> base64url_decode(std::string_view text) {
  init();
  // Decoded data is never longer than its text, so this size is enough; len then gives the real
  // one.
  std::string out(text.size(), '\0');
  std::size_t len = 0;
  // No characters are set to be skipped and no end pointer is passed, so spaces, "=" padding or
  // trailing junk make the whole text fail.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

// Uses the standard alphabet with "=" padding, so base64url_decode() does not accept its output in
// general.
std::string base64_encode(std::string_view data) {
  init();
  std::string out(sodium_base64_encoded_len(data.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(data.data()),
                    data.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.find('\0'));
  return out;
}

// Collects bits in `buffer` and emits a character for every 5. The byte 0x66 (01100110) gives
// 01100 = 12, "M"; the remaining 110 is filled up to 11000 = 24, "Y".
std::string base32_encode(const Bytes& data) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (std::uint8_t byte : data) {
    // Old bits shifted out at the top do no harm: at most 12 low bits are still waiting to be
    // written.
    buffer = (buffer << 8) | byte;
    bits += 8;
    while (bits >= 5) {
      out += kAlphabet[(buffer >> (bits - 5)) & 31];
      bits -= 5;
    }
  }
  if (bits > 0) out += kAlphabet[(buffer << (5 - bits)) & 31];
  return out;
}

// Takes either letter case and skips "=" and spaces anywhere, as in secrets typed in groups. Empty
// text gives empty bytes, not nullopt.
std::optional<Bytes> base32_decode(std::string_view text) {
  Bytes out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a';
    else if (c >= '2' && c <= '7')
      v = c - '2' + 26;
    else if (c == '=' || c == ' ')
      continue;
    else
      return std::nullopt;
    buffer = (buffer << 5) | static_cast<std::uint32_t>(v);
    bits += 5;
    if (bits >= 8) {
      out.push_back(static_cast<std::uint8_t>((buffer >> (bits - 8)) & 0xff));
      bits -= 8;
    }
  }
  // Fewer than 8 leftover bits are dropped: "MY" carries 10 bits, which make one byte and leave 2
  // over.
  return out;
}

Bytes sha256(std::string_view data) {
  init();
  Bytes out(crypto_hash_sha256_BYTES);
  crypto_hash_sha256(out.data(), reinterpret_cast<const unsigned char*>(data.data()), data.size());
  return out;
}

std::string sha256_hex(std::string_view data) {
  Bytes digest = sha256(data);
  // The extra byte is for the NUL that sodium_bin2hex writes; pop_back() removes it.
  std::string out(digest.size() * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), digest.data(), digest.size());
  out.pop_back();
  return out;
}

Bytes hmac_sha1(const Bytes& key, const Bytes& message) {
  // Sized for the largest digest OpenSSL has, then cut to the 20 bytes of SHA-1.
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int len = 0;
  if (!HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), message.data(), message.size(),
            out.data(), &len)) {
    throw std::runtime_error("HMAC-SHA1 failed");
  }
  out.resize(len);
  return out;
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  // Only strings of equal length are compared in constant time; a different length returns at
  // once.
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string hash_password(std::string_view password) {
  init();
  char out[crypto_pwhash_STRBYTES];
  // The string written holds the salt and the cost settings along with the hash, so
  // verify_password() needs nothing else, and hashing one password twice gives different strings.
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    throw std::runtime_error("password hashing ran out of memory");
  }
  return out;
}

bool verify_password(std::string_view stored_hash, std::string_view password) {
  init();
  // Copied because libsodium reads a NUL-terminated string, which a string_view need not be.
  std::string h(stored_hash);
  if (h.empty()) return false;
  return crypto_pwhash_str_verify(h.c_str(), password.data(), password.size()) == 0;
}

}  // namespace workspace::crypto
