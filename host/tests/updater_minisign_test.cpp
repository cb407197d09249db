/*
 * Covers signature checks from parsing up to the decision on a release, with keys and signatures
 * the helpers make at run time. The key and signature texts are parsed first, then verify checks
 * them against the package bytes and returns the trusted comment. verify_package goes further and
 * holds that comment against the manifest's version and the expected platform. The fixtures share
 * one package file and two key pairs. Refusals surface as SignatureError.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include "support/minisign_tool.h"
#include "updater/minisign.h"
#include "updater/release.h"

namespace corvane::updater {
namespace {

using corvane::testing::base64;
using corvane::testing::bytes_of;
using corvane::testing::MinisignKey;
using corvane::testing::TempDir;
using corvane::testing::write_file;

// Members are initialised in declaration order, so dir_ must stay above the keys that are created
// inside it. The package is written to disk because sign takes a path, while verify takes bytes;
// both sides use kPackage.
class MinisignTest : public ::testing::Test {
 protected:
  MinisignTest() : key_(dir_ / "key"), other_key_(dir_ / "other") {
    write_file(package_path(), kPackage);
  }

  std::filesystem::path package_path() const { return dir_ / "package.bin"; }

  // Parsing happens inside the try too, so a SignatureError from parse_signature also lands in the
  // catch. Comparing the whole message is what shows that the intended check refused the input.
  void expect_refused(const MinisignPublicKey& key, const std::string& sig_text,
                      const std::string& data, const std::string& error) {
    try {
      verify(key, parse_signature(sig_text), bytes_of(data));
      ADD_FAILURE() << "verified, expected: " << error;
    } catch (const SignatureError& e) {
      EXPECT_EQ(e.what(), error);
    }
  }

  static constexpr const char* kPackage = "#!/bin/sh\necho new version\n";
  TempDir dir_;
  MinisignKey key_;
  MinisignKey other_key_;
};

TEST_F(MinisignTest, VerifiesPrehashedAndLegacySignatures) {
  const auto pub = parse_public_key(key_.public_key_text());
  for (const bool legacy : {false, true}) {
    const auto sig_text = key_.sign(package_path(), "version:0.2.0 file:package.bin", legacy);
    const auto sig = parse_signature(sig_text);
    // The flag comes from the signature text itself, so verify needs no hint from the caller about
    // which of the two kinds it gets.
    EXPECT_EQ(sig.prehashed, !legacy);
    EXPECT_EQ(verify(pub, sig, bytes_of(kPackage)), "version:0.2.0 file:package.bin");
  }
}

TEST_F(MinisignTest, ReadsTheBase64Forms) {
  const auto pub = parse_public_key_base64(key_.public_key_base64());
  // The comment line's key id is unpadded hex, so the text's length varies
  // from key to key; compare what was read instead.
  const auto from_text = parse_public_key(key_.public_key_text());
  EXPECT_EQ(pub.key_id, from_text.key_id);
  EXPECT_EQ(pub.key, from_text.key);
  // sign returns the whole text of several lines, and this encodes all of it once more, including
  // the lines that are Base64 already. manifest_for below stores signatures in the same form.
  const auto sig = parse_signature_base64(base64(key_.sign(package_path(), "version:0.2.0")));
  EXPECT_EQ(verify(pub, sig, bytes_of(kPackage)), "version:0.2.0");
}

// Two separate checks are reached here. Differing key ids give a message of their own; only when
// the ids agree does the signature get tested against the key.
TEST_F(MinisignTest, RefusesAnotherKey) {
  const auto sig_text = other_key_.sign(package_path(), "version:0.2.0");
  expect_refused(parse_public_key(key_.public_key_text()), sig_text, kPackage,
                 "signature was made with another key");

  // Same key id but another key: the signature itself must fail.
  auto pub = parse_public_key(key_.public_key_text());
  pub.key_id = parse_public_key(other_key_.public_key_text()).key_id;
  expect_refused(pub, sig_text, kPackage, "signature does not match the package");
}

TEST_F(MinisignTest, RefusesAChangedPackage) {
  const auto pub = parse_public_key(key_.public_key_text());
  for (const bool legacy : {false, true}) {
    const auto sig_text = key_.sign(package_path(), "version:0.2.0", legacy);
    // A single added space must be enough to fail, for both kinds of signature.
    expect_refused(pub, sig_text, std::string(kPackage) + " ",
                   "signature does not match the package");
  }
}

TEST_F(MinisignTest, RefusesAChangedTrustedComment) {
  const auto pub = parse_public_key(key_.public_key_text());
  auto sig_text = key_.sign(package_path(), "version:0.2.0");
  const auto pos = sig_text.find("version:0.2.0");
  // Both texts are 13 characters long, and the package signature stays valid. Only the global
  // signature, which also covers the trusted comment, can reveal the change.
  sig_text.replace(pos, 13, "version:9.9.9");
  expect_refused(pub, sig_text, kPackage, "trusted comment signature does not match");
}

// The cases are cut from one valid text at its line breaks. A minisign signature has four lines:
// untrusted comment, signature, trusted comment and global signature.
TEST_F(MinisignTest, RefusesGarbage) {
  const auto good = key_.sign(package_path(), "version:0.2.0");
  const auto first_nl = good.find('\n');
  const auto second_nl = good.find('\n', first_nl + 1);
  std::string wrong_algorithm = good;
  {
    // Re-encode the signature line with the algorithm "Ex".
    auto raw = good.substr(first_nl + 1, second_nl - first_nl - 1);
    // The signature line holds 74 bytes: 2 for the algorithm, 8 for the key id and 64 for the
    // signature. With no end pointer passed, the decoder fails unless it consumes the whole line.
    std::string decoded(74, '\0');
    std::size_t len = 0;
    ASSERT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(decoded.data()), decoded.size(),
                                raw.data(), raw.size(), nullptr, &len, nullptr,
                                sodium_base64_VARIANT_ORIGINAL),
              0);
    // Length, key id and signature bytes stay as they were, so the algorithm is the only possible
    // reason for a refusal.
    decoded[1] = 'x';
    wrong_algorithm.replace(first_nl + 1, raw.size(), base64(decoded));
  }
  // "Ed12345678" has a supported algorithm and 8 bytes of key id but no signature after them, so
  // it fails on length. In the last case rfind starts before the final line break and finds the
  // one that ends the trusted comment, so only the global signature line is replaced.
  const struct {
    std::string text;
    const char* error;
  } cases[] = {
      {"", "signature is not a minisign signature"},
      {"hello world", "signature is not a minisign signature"},
      {good.substr(0, second_nl), "signature is not a minisign signature"},
      {"comment\n" + good.substr(first_nl + 1), "signature is not a minisign signature"},
      {good + "extra line\n", "signature is not a minisign signature"},
      {good.substr(0, first_nl + 1) + "!!!!" + good.substr(second_nl),
       "signature is not valid Base64"},
      {good.substr(0, first_nl + 1) + base64("Ed12345678") + good.substr(second_nl),
       "signature has an unsupported algorithm or length"},
      {wrong_algorithm, "signature has an unsupported algorithm or length"},
      {good.substr(0, good.rfind('\n', good.size() - 2) + 1) + base64("short") + "\n",
       "global signature has the wrong length"},
  };
  for (const auto& c : cases) {
    try {
      parse_signature(c.text);
      ADD_FAILURE() << "parsed: " << c.text;
    } catch (const SignatureError& e) {
      EXPECT_STREQ(e.what(), c.error) << c.text;
    }
  }
  EXPECT_THROW(parse_signature_base64("@@@"), SignatureError);
  EXPECT_THROW(parse_public_key("untrusted comment: x\nRWQ=\n"), SignatureError);
  // Cutting 20 characters removes "untrusted comment: ", which is 19 long, and one more. The key
  // line is intact, so the refusal is due to the first line.
  EXPECT_THROW(parse_public_key(key_.public_key_text().substr(20)), SignatureError);
  EXPECT_THROW(parse_public_key_base64(base64("garbage")), SignatureError);
}

class ReleaseTest : public MinisignTest {
 protected:
  // The version text must parse, because the result of parse_semver is dereferenced unchecked. The
  // url and the other members keep their defaults.
  Manifest manifest_for(const std::string& version, const std::string& sig_text) {
    Manifest m;
    m.version = *parse_semver(version);
    m.version_text = version;
    m.package.signature = base64(sig_text);
    return m;
  }
};

TEST_F(ReleaseTest, AcceptsThePackageSignedForTheManifestVersion) {
  const auto pub = parse_public_key(key_.public_key_text());
  const auto sig =
      key_.sign(package_path(), "version:0.2.0 platform:linux-x86_64 file:package.bin");
  EXPECT_NO_THROW(
      verify_package(pub, manifest_for("0.2.0", sig), "linux-x86_64", bytes_of(kPackage)));
  // The manifest says "v0.2.0" and the comment "0.2.0": the versions are compared as parsed
  // values, not as texts.
  EXPECT_NO_THROW(
      verify_package(pub, manifest_for("v0.2.0", sig), "linux-x86_64", bytes_of(kPackage)));
}

// Every signature here is valid for the package, so the refusal rests on the comment alone. With
// two versions named, it is refused even though the second equals the manifest's.
// "myversion:0.2.0" shows that the name must match as a whole, not just at its end.
TEST_F(ReleaseTest, RefusesAPackageSignedForAnotherVersionOrPlatform) {
  const auto pub = parse_public_key(key_.public_key_text());
  const struct {
    const char* comment;
    const char* manifest_version;
    const char* error;
  } cases[] = {
      {"version:0.1.5 platform:linux-x86_64", "0.3.0",
       "signed version 0.1.5 does not match manifest version 0.3.0"},
      {"version:0.2.0-rc.1", "0.2.0",
       "signed version 0.2.0-rc.1 does not match manifest version 0.2.0"},
      {"version:0.2.0 version:0.3.0", "0.3.0", "trusted comment names its version twice"},
      {"timestamp:1 file:package.bin", "0.2.0", "trusted comment names no version"},
      {"myversion:0.2.0", "0.2.0", "trusted comment names no version"},
      {"version:0.2.0 platform:windows-x86_64", "0.2.0", "package is signed for windows-x86_64"},
  };
  for (const auto& c : cases) {
    const auto sig = key_.sign(package_path(), c.comment);
    try {
      verify_package(pub, manifest_for(c.manifest_version, sig), "linux-x86_64",
                     bytes_of(kPackage));
      ADD_FAILURE() << "accepted " << c.comment;
    } catch (const SignatureError& e) {
      EXPECT_STREQ(e.what(), c.error) << c.comment;
    }
  }
}

}  // namespace
}  // namespace corvane::updater
