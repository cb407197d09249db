/*
 * Parses, prints and orders semantic versions. Parsing cuts the text from the right, build
 * metadata first, then the pre-release, and leaves three numbers. Ordering relies on what parsing
 * has checked, above all that numeric pre-release identifiers have no leading zeros.
 */
#include "updater/semver.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace corvane::updater {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_ident_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// True for an empty string as well, so callers must rule that out themselves.
bool all_digits(std::string_view s) {
  for (char c : s) {
    if (!is_digit(c)) return false;
  }
  return true;
}

// A numeric core part: digits only, no leading zero unless it is "0".
std::optional<std::uint64_t> parse_number(std::string_view s) {
  if (s.empty() || !all_digits(s) || (s.size() > 1 && s.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // Digits alone can still overflow: 18446744073709551616 is one above the 64-bit maximum and
  // yields nullopt.
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto pos = s.find(sep, start);
    // Empty parts are kept, so "1.2." gives "1", "2" and "", and an empty text gives one empty
    // part. That is how a bare "1.2.3-" gets rejected.
    parts.push_back(s.substr(start, pos == std::string_view::npos ? pos : pos - start));
    if (pos == std::string_view::npos) break;
    start = pos + 1;
  }
  return parts;
}

bool valid_identifiers(std::string_view s, bool numeric_rule) {
  for (auto ident : split(s, '.')) {
    if (ident.empty()) return false;
    for (char c : ident) {
      if (!is_ident_char(c)) return false;
    }
    // Only pre-release identifiers follow this rule: "-01" is refused, while "+001" and "-0a" are
    // accepted.
    if (numeric_rule && all_digits(ident) && ident.size() > 1 && ident.front() == '0') return false;
  }
  return true;
}

std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool a_num = all_digits(a);
  const bool b_num = all_digits(b);
  if (a_num && b_num) {
    // Numeric identifiers have no leading zeros, so length orders first.
    if (a.size() != b.size()) return a.size() <=> b.size();
    // With equal lengths, text order is numeric order. "9" sorts before "10" by length alone, and
    // since nothing is converted, long numbers cannot overflow.
    return a.compare(b) <=> 0;
  }
  // A numeric identifier sorts below one with letters, so "1" comes before "alpha".
  if (a_num != b_num) return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

// Gives one normal form: a leading "v" in the parsed text is not restored, so "v1.2.3-rc.1" prints
// as "1.2.3-rc.1".
std::string SemVer::to_string() const {
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (std::size_t i = 0; i < prerelease.size(); ++i) {
    out += (i == 0 ? "-" : ".") + prerelease[i];
  }
  if (!build.empty()) out += "+" + build;
  return out;
}

std::optional<SemVer> parse_semver(std::string_view text) {
  if (!text.empty() && text.front() == 'v') text.remove_prefix(1);

  SemVer v;
  // The plus is handled before the dash because build metadata may contain dashes: in "1.2.3+a-b"
  // the dash must not start a pre-release.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    const auto build = text.substr(plus + 1);
    if (!valid_identifiers(build, false)) return std::nullopt;
    v.build = std::string(build);
    text = text.substr(0, plus);
  }
  // Only the first dash separates, so "1.0.0-rc-1" has the single pre-release identifier "rc-1".
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    const auto pre = text.substr(dash + 1);
    if (!valid_identifiers(pre, true)) return std::nullopt;
    for (auto ident : split(pre, '.')) v.prerelease.emplace_back(ident);
    text = text.substr(0, dash);
  }

  const auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  const auto major = parse_number(core[0]);
  const auto minor = parse_number(core[1]);
  const auto patch = parse_number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

std::strong_ordering compare(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release outranks any of its pre-releases.
  if (a.prerelease.empty() || b.prerelease.empty()) {
    // At least one list is empty here, so equal sizes mean that both are releases.
    return b.prerelease.size() == a.prerelease.size()
               ? std::strong_ordering::equal
               : (a.prerelease.empty() ? std::strong_ordering::greater
                                       : std::strong_ordering::less);
  }
  const auto n = std::min(a.prerelease.size(), b.prerelease.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (auto c = compare_identifier(a.prerelease[i], b.prerelease[i]); c != 0) return c;
  }
  // When the shared identifiers are equal, the longer list wins: "1.0.0-alpha" sorts below
  // "1.0.0-alpha.1".
  return a.prerelease.size() <=> b.prerelease.size();
}

}  // namespace corvane::updater
