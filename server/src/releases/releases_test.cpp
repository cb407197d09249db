// The release endpoints over real HTTP against an in-process server.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "releases/releases.h"
#include "test_server.h"

namespace workspace {
namespace {

namespace fs = std::filesystem;

// The temporary stream is closed at the end of its statement, so the content is on disk before a
// request reads it.
void write(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// Each test gets its own server and data folder; the releases folder does not exist until write
// creates it.
class Releases : public ::testing::Test {
 protected:
  fs::path releases() const { return server_.dir() / "releases"; }
  testing::TestServer server_;
};

TEST_F(Releases, NothingPublishedAnswers404WithADetail) {
  const auto res = server_.client()->Get("/download/latest.json");
  // A failed connection gives an empty result, so this must stop the test before res is
  // dereferenced.
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
  EXPECT_EQ(nlohmann::json::parse(res->body)["detail"], "No release is published.");
}

TEST_F(Releases, ServesTheManifestAndThePackageByteForByte) {
  const std::string manifest = R"({"version":"0.2.0","platforms":{}})";
  write(releases() / "latest.json", manifest);
  // At 300 KiB the package is larger than one 64 KiB chunk and not a multiple of it, so both
  // repeated and partial reads are exercised.
  std::string package(300 * 1024, '\0');
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 random(7);
  for (auto& c : package) c = static_cast<char>(random());
  write(releases() / "corvane-desktop-0.2.0-linux-x86_64", package);

  const auto client = server_.client();
  const auto m = client->Get("/download/latest.json");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->status, 200);
  EXPECT_EQ(m->body, manifest);
  EXPECT_EQ(m->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(m->get_header_value("Cache-Control"), "no-store");

  const auto p = client->Get("/download/corvane-desktop-0.2.0-linux-x86_64");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->status, 200);
  EXPECT_EQ(p->get_header_value("Content-Type"), "application/octet-stream");
  EXPECT_EQ(p->body.size(), package.size());
  // Comparing inside EXPECT_TRUE keeps the binary content out of the failure message.
  EXPECT_TRUE(p->body == package);
}

// Files are placed beside the folder, hidden in it and nested below it, so that these requests are
// refused although their targets exist.
TEST_F(Releases, ServesOnlyPlainFilesOfTheReleasesFolder) {
  write(server_.dir() / "secret.txt", "outside");
  write(releases() / ".hidden", "hidden");
  write(releases() / "sub" / "file", "nested");
  const auto client = server_.client();
  for (const char* path : {"/download/..%2Fsecret.txt", "/download/.hidden", "/download/sub",
                           "/download/sub/file", "/download/missing", "/download/%2e%2e"}) {
    const auto res = client->Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 404) << path;
    // Checks the body as well as the status, so a 404 that still carried the outside file's text
    // would fail.
    EXPECT_EQ(res->body.find("outside"), std::string::npos) << path;
  }
}

TEST(ReleaseFile, AcceptsPlainNamesOnly) {
  // Calls release_file directly, without a server, so names reach it exactly as written, with no
  // URL handling in between.
  const auto dir = testing::fresh_dir("releases");
  write(dir / "releases" / "a-1.0.0+b_2.bin", "x");
  // The accepted name uses each permitted punctuation mark once or more, along with letters and
  // digits.
  EXPECT_TRUE(releases::release_file(dir, "a-1.0.0+b_2.bin"));
  for (const char* name : {"", ".", "..", "../a", "a/b", "a b", "a\\b", ".a-1.0.0"}) {
    EXPECT_FALSE(releases::release_file(dir, name)) << name;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace workspace
