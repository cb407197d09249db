/*
 * Pins down which version texts parse_semver reads or refuses and how the parsed values are
 * ordered. Malformed text gives an empty result instead of an exception. The order follows
 * Semantic Versioning.
 */
#include <gtest/gtest.h>

#include "updater/semver.h"

namespace corvane::updater {
namespace {

TEST(SemVer, ParsesCoreAndOptionalParts) {
  const auto v = parse_semver("1.22.333-beta.2+build.7");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->minor, 22u);
  EXPECT_EQ(v->patch, 333u);
  EXPECT_EQ(v->prerelease, (std::vector<std::string>{"beta", "2"}));
  EXPECT_EQ(v->build, "build.7");
  EXPECT_EQ(v->to_string(), "1.22.333-beta.2+build.7");
  // A leading "v" is accepted but not kept, so to_string need not return the input.
  EXPECT_EQ(parse_semver("v0.2.0")->to_string(), "0.2.0");
}

// The last text overflows: 99999999999999999999 is above the largest unsigned 64-bit number, about
// 1.8e19, and must be refused, not wrapped.
TEST(SemVer, RefusesMalformedVersions) {
  for (const char* text :
       {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.3-", "1.2.3+", "1.2.3-a..b", "1.2.3-01",
        "1.2.x", " 1.2.3", "1.2.3 ", "-1.2.3", "1.2.3-be$ta", "99999999999999999999.0.0"}) {
    EXPECT_FALSE(parse_semver(text)) << text;
  }
}

// 0.2.0 before 0.10.0 and beta.2 before beta.11 fail if numbers are compared as text, where "10"
// sorts before "2".
TEST(SemVer, OrdersByPrecedence) {
  // Each version is lower than the next one.
  const char* ascending[] = {"0.1.0",
                             "0.1.1",
                             "0.2.0",
                             "0.10.0",
                             "1.0.0-alpha",
                             "1.0.0-alpha.1",
                             "1.0.0-alpha.beta",
                             "1.0.0-beta",
                             "1.0.0-beta.2",
                             "1.0.0-beta.11",
                             "1.0.0-rc.1",
                             "1.0.0",
                             "2.0.0",
                             "10.0.0"};
  // Neighbours are compared in both directions; stopping at i + 1 keeps the last pair inside the
  // array.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    const auto lower = parse_semver(ascending[i]);
    const auto higher = parse_semver(ascending[i + 1]);
    ASSERT_TRUE(lower && higher) << ascending[i];
    EXPECT_TRUE(*lower < *higher) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_TRUE(*higher > *lower) << ascending[i + 1] << " > " << ascending[i];
  }
}

TEST(SemVer, BuildMetadataDoesNotChangePrecedence) {
  EXPECT_EQ(compare(*parse_semver("0.1.0+a"), *parse_semver("0.1.0+b")),
            std::strong_ordering::equal);
  EXPECT_EQ(compare(*parse_semver("v0.1.0"), *parse_semver("0.1.0")), std::strong_ordering::equal);
}

}  // namespace
}  // namespace corvane::updater
