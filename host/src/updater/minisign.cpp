/*
 * Parses minisign keys and signatures and checks them with libsodium. Text is split into lines,
 * the Base64 lines are decoded, and fixed offsets in the decoded bytes give the algorithm, key id
 * and key or signature. The parsers check only the form; nothing is authenticated until verify()
 * has run, and it returns the trusted comment only after both signatures match.
 */
#include "updater/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <vector>

namespace corvane::updater {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

void ensure_sodium() {
  // sodium_init() returns 1 when the library is already initialised, so only a negative result is
  // a failure and repeated calls are harmless.
  if (sodium_init() < 0) throw SignatureError("signature library failed to initialise");
}

std::vector<std::uint8_t> decode_base64(std::string_view text, const char* what) {
  ensure_sodium();
  // Base64 turns four characters into at most three bytes, so the text's own length is always
  // enough room; the real length is set below.
  std::vector<std::uint8_t> out(text.size());
  std::size_t len = 0;
  const char* end = nullptr;
  // Because `end` is passed, the decoder may stop at a character it does not know and still report
  // success. Comparing `end` with the end of the text rejects "AAAA!", which would otherwise pass
  // as three bytes.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    throw SignatureError(std::string(what) + " is not valid Base64");
  }
  out.resize(len);
  return out;
}

// Splits into lines on "\n", accepting "\r\n"; one final line break is allowed.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  // "a\nb\n" gives two lines, not three, since nothing is left after the last break; "a\n\n" gives
  // "a" and an empty line. The views point into `text`.
  while (!text.empty()) {
    const auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

std::string decode_text(std::string_view encoded, const char* what) {
  const auto bytes = decode_base64(encoded, what);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

MinisignPublicKey parse_public_key(std::string_view file_text) {
  const auto lines = lines_of(file_text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) {
    throw SignatureError("public key is not a minisign public key");
  }
  const auto raw = decode_base64(lines[1], "public key");
  // The 42 bytes are two for the algorithm, eight for the key id and 32 for the key, which is why
  // the copies below start at 2 and 10.
  if (raw.size() != 2 + 8 + 32 || raw[0] != 'E' || raw[1] != 'd') {
    throw SignatureError("public key has an unsupported algorithm or length");
  }
  MinisignPublicKey key;
  std::copy_n(raw.begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw.begin() + 10, 32, key.key.begin());
  return key;
}

MinisignPublicKey parse_public_key_base64(std::string_view encoded) {
  // The decoded string lives until this full expression ends, and the parser copies what it keeps,
  // so no view into it survives.
  return parse_public_key(decode_text(encoded, "public key"));
}

MinisignSignature parse_signature(std::string_view file_text) {
  const auto lines = lines_of(file_text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) ||
      !lines[2].starts_with(kTrustedPrefix)) {
    throw SignatureError("signature is not a minisign signature");
  }
  const auto raw = decode_base64(lines[1], "signature");
  // The layout is that of the key with 64 signature bytes at the end, 74 in all. The second letter
  // selects how the data was signed: 'd' directly, 'D' through its hash.
  if (raw.size() != 2 + 8 + 64 || raw[0] != 'E' || (raw[1] != 'd' && raw[1] != 'D')) {
    throw SignatureError("signature has an unsupported algorithm or length");
  }
  const auto global = decode_base64(lines[3], "global signature");
  if (global.size() != 64) throw SignatureError("global signature has the wrong length");

  MinisignSignature sig;
  sig.prehashed = raw[1] == 'D';
  std::copy_n(raw.begin() + 2, 8, sig.key_id.begin());
  std::copy_n(raw.begin() + 10, 64, sig.signature.begin());
  sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  std::copy(global.begin(), global.end(), sig.global_signature.begin());
  return sig;
}

MinisignSignature parse_signature_base64(std::string_view encoded) {
  return parse_signature(decode_text(encoded, "signature"));
}

std::string verify(const MinisignPublicKey& key, const MinisignSignature& sig,
                   std::span<const std::uint8_t> data) {
  ensure_sodium();
  // The id is only a label that gives a mismatched key its own error message; the signature checks
  // below decide.
  if (sig.key_id != key.key_id) throw SignatureError("signature was made with another key");

  int ok = -1;
  if (sig.prehashed) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    // The digest takes the full 64 bytes without a key, and the signature is checked over these
    // bytes instead of the data. Another digest length would give a different hash and fail.
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    ok = crypto_sign_verify_detached(sig.signature.data(), digest.data(), digest.size(),
                                     key.key.data());
  } else {
    ok =
        crypto_sign_verify_detached(sig.signature.data(), data.data(), data.size(), key.key.data());
  }
  if (ok != 0) throw SignatureError("signature does not match the package");

  // The second signature covers the 64 signature bytes followed by the comment without its prefix,
  // so a 20-character comment makes an 84-byte message. This ties the comment to this one
  // signature.
  std::vector<std::uint8_t> global_message(sig.signature.begin(), sig.signature.end());
  global_message.insert(global_message.end(), sig.trusted_comment.begin(),
                        sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), global_message.data(),
                                  global_message.size(), key.key.data()) != 0) {
    throw SignatureError("trusted comment signature does not match");
  }
  return sig.trusted_comment;
}

}  // namespace corvane::updater
