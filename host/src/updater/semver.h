#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::updater {

// A semantic version (major.minor.patch, optional pre-release and build
// metadata). Ordering follows semantic-version precedence: build metadata is
// ignored and a pre-release sorts below its release.
struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> prerelease;
  std::string build;

  std::string to_string() const;
};

// Parses "1.2.3", "1.2.3-beta.1+sha.5" and the same with a leading "v".
// Anything else (missing parts, leading zeros, empty identifiers, stray
// characters) yields nullopt.
std::optional<SemVer> parse_semver(std::string_view text);

// Precedence comparison; equal versions that differ only in build metadata
// compare equivalent.
std::strong_ordering compare(const SemVer& a, const SemVer& b);

inline bool operator<(const SemVer& a, const SemVer& b) { return compare(a, b) < 0; }
inline bool operator>(const SemVer& a, const SemVer& b) { return compare(a, b) > 0; }

}  // namespace corvane::updater
