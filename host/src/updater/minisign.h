#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace corvane::updater {

// A minisign signature or key that is malformed, or a signature that does
// not verify. The message says which check failed.
class SignatureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// Reads a public key from the two-line text that `minisign -G` writes
// (untrusted comment line, then the Base64 key line).
MinisignPublicKey parse_public_key(std::string_view file_text);

// Reads a public key stored as Base64 of that two-line text (the form the
// build setting uses).
MinisignPublicKey parse_public_key_base64(std::string_view encoded);

struct MinisignSignature {
  bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 of the data
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// Reads the four-line text of a `.minisig` file.
MinisignSignature parse_signature(std::string_view file_text);

// Reads a signature stored as Base64 of the `.minisig` text (the release
// manifest's form).
MinisignSignature parse_signature_base64(std::string_view encoded);

// Checks the key id, the signature over `data` and the global signature over
// the signature and the trusted comment. Returns the trusted comment; throws
// SignatureError when anything does not match.
std::string verify(const MinisignPublicKey& key, const MinisignSignature& sig,
                   std::span<const std::uint8_t> data);

}  // namespace corvane::updater
