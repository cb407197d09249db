/*
 * Ties a package to its manifest by verifying the signature first and only then reading the
 * trusted comment as blank-separated "name:value" tokens. The version token is required and the
 * platform token is optional. Both are compared with what the caller expects, and the first
 * mismatch throws.
 */
#include "updater/release.h"

#include <optional>
#include <string>
#include <vector>

namespace corvane::updater {
namespace {

// Runs of blanks give no empty tokens. The views point into `text`, so the comment string must
// outlive them.
std::vector<std::string_view> tokens_of(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const auto start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    if (i > start) tokens.push_back(text.substr(start, i - start));
  }
  return tokens;
}

// The value of the one "name:value" token; nullopt when absent, an error
// when it appears more than once.
std::optional<std::string_view> token_value(const std::vector<std::string_view>& tokens,
                                            std::string_view name) {
  std::optional<std::string_view> value;
  for (auto token : tokens) {
    // The size test guards the index, and the colon must follow the name directly: for "version",
    // "version:1.2.3" gives "1.2.3" while "versions:1" is passed over.
    if (token.size() > name.size() && token.starts_with(name) && token[name.size()] == ':') {
      if (value) throw SignatureError("trusted comment names its " + std::string(name) + " twice");
      value = token.substr(name.size() + 1);
    }
  }
  return value;
}

}  // namespace

void verify_package(const MinisignPublicKey& key, const Manifest& manifest,
                    std::string_view platform, std::span<const std::uint8_t> package) {
  const auto signature = parse_signature_base64(manifest.package.signature);
  const auto comment = verify(key, signature, package);

  const auto tokens = tokens_of(comment);
  const auto version_text = token_value(tokens, "version");
  if (!version_text) throw SignatureError("trusted comment names no version");
  const auto signed_version = parse_semver(*version_text);
  // Comparing normalised text lets "v1.2.3" match "1.2.3" but, unlike compare(), also requires
  // equal build metadata, so "1.2.3+a" does not match "1.2.3+b".
  if (!signed_version || signed_version->to_string() != manifest.version.to_string()) {
    throw SignatureError("signed version " + std::string(*version_text) +
                         " does not match manifest version " + manifest.version_text);
  }
  if (const auto signed_platform = token_value(tokens, "platform");
      signed_platform && *signed_platform != platform) {
    throw SignatureError("package is signed for " + std::string(*signed_platform));
  }
}

}  // namespace corvane::updater
