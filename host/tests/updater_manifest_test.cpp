/*
 * Feeds the manifest parser JSON held in the tests. parse_manifest takes the text and a platform
 * key and returns the version, the optional texts and the package for that key, while
 * manifest_version reads the version alone. Bad input ends in a ManifestError.
 */
#include <gtest/gtest.h>

#include "updater/manifest.h"

namespace corvane::updater {
namespace {

// The two entries differ in both url and signature, so taking the wrong one cannot go unnoticed.
constexpr const char* kManifest = R"({
  "version": "0.2.0",
  "notes": "Faster start-up",
  "pub_date": "2026-12-01T10:00:00Z",
  "platforms": {
    "linux-x86_64": {"url": "https://example.test/download/a", "signature": "c2ln"},
    "windows-x86_64": {"url": "https://example.test/download/b", "signature": "d2lu"}
  }
})";

TEST(Manifest, PicksThePlatformEntry) {
  const auto m = parse_manifest(kManifest, "windows-x86_64");
  EXPECT_EQ(m.version.to_string(), "0.2.0");
  EXPECT_EQ(m.version_text, "0.2.0");
  EXPECT_EQ(m.notes, "Faster start-up");
  EXPECT_EQ(m.pub_date, "2026-12-01T10:00:00Z");
  EXPECT_EQ(m.package.url, "https://example.test/download/b");
  EXPECT_EQ(m.package.signature, "d2lu");
  // The original text has to survive unchanged, white space and line breaks included.
  EXPECT_EQ(m.raw_json, kManifest);
}

// An absent member becomes an empty string, but one of the wrong type is refused: "notes":5 is
// among the bad manifests below.
TEST(Manifest, NotesAndDateAreOptional) {
  const auto m = parse_manifest(
      R"({"version":"1.0.0","platforms":{"p":{"url":"https://x/y","signature":"s"}}})", "p");
  EXPECT_EQ(m.notes, "");
  EXPECT_EQ(m.pub_date, "");
}

TEST(Manifest, VersionAloneNeedsNoPlatformEntry) {
  EXPECT_EQ(manifest_version(R"({"version":"0.1.0","platforms":{}})").to_string(), "0.1.0");
  // There is no "platforms" member here, so the refusal must come from the version text.
  EXPECT_THROW(manifest_version(R"({"version":"x"})"), ManifestError);
  EXPECT_THROW(manifest_version("[]"), ManifestError);
}

TEST(Manifest, CurrentPlatformNamesOsAndArchitecture) {
  const auto platform = current_platform();
  EXPECT_NE(platform.find('-'), std::string_view::npos);
#if defined(__linux__) && defined(__x86_64__)
  // This is the same spelling as the key under "platforms" in kManifest. Elsewhere only the dash
  // is checked.
  EXPECT_EQ(platform, "linux-x86_64");
#endif
}

// Some texts have more than one fault, so the expected message also fixes the order of the checks:
// {"version":2,"platforms":{}} has no entry for p either, yet the version's type must be reported.
// An empty signature gets the same message as a member that is not a text.
TEST(Manifest, RefusesBadManifests) {
  const struct {
    const char* json;
    const char* error;
  } cases[] = {
      {"not json", "manifest is not valid JSON"},
      {"[1,2]", "manifest is not a JSON object"},
      {R"({"platforms":{}})", "manifest has no \"version\""},
      {R"({"version":2,"platforms":{}})", "manifest member \"version\" is not a text"},
      {R"({"version":"two","platforms":{}})", "manifest version \"two\" is not a semantic version"},
      {R"({"version":"1.0.0"})", "manifest has no \"platforms\""},
      {R"({"version":"1.0.0","platforms":[]})", "manifest member \"platforms\" is not an object"},
      {R"({"version":"1.0.0","platforms":{"other":{}}})", "manifest has no package for p"},
      {R"({"version":"1.0.0","platforms":{"p":"x"}})", "manifest entry for p is not an object"},
      {R"({"version":"1.0.0","platforms":{"p":{"signature":"s"}}})",
       "platform entry has no \"url\""},
      {R"({"version":"1.0.0","platforms":{"p":{"url":"u","signature":""}}})",
       "platform entry member \"signature\" is not a text"},
      {R"({"version":"1.0.0","notes":5,"platforms":{"p":{"url":"u","signature":"s"}}})",
       "manifest member \"notes\" is not a text"},
  };
  for (const auto& c : cases) {
    try {
      parse_manifest(c.json, "p");
      ADD_FAILURE() << "accepted " << c.json;
    } catch (const ManifestError& e) {
      EXPECT_STREQ(e.what(), c.error) << c.json;
    }
  }
}

}  // namespace
}  // namespace corvane::updater
