/*
 * Compares the asset table compiled into the program with the interface build on disk, and checks
 * how paths are looked up. The first test walks the build directory and loads each file through
 * the table, so it needs CORVANE_DIST_DIR to hold the same build that was embedded. The others
 * cover compression, exact matching, content types and damaged data.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "assets/asset_table.h"

namespace fs = std::filesystem;
using corvane::assets::AssetTable;
using corvane::assets::content_type_for;
using corvane::assets::embedded_assets;

namespace {
std::vector<std::uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
}  // namespace

TEST(AssetTable, HoldsEveryFileOfTheInterfaceBuildByteForByte) {
  const AssetTable table(embedded_assets());
  const fs::path dist = CORVANE_DIST_DIR;
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    const std::string path = "/" + fs::relative(entry.path(), dist).generic_string();
    // The compressed twins written for the web server stay out of the table.
    const auto ext = entry.path().extension();
    if (ext == ".br" || ext == ".gz") {
      EXPECT_FALSE(table.load(path).has_value()) << path;
      continue;
    }
    ++files;
    const auto asset = table.load(path);
    ASSERT_TRUE(asset.has_value()) << path;
    EXPECT_EQ(asset->bytes, read_file(entry.path())) << path;
  }
  // Each file was found above, so equal counts also prove that the table holds nothing beyond the
  // build.
  EXPECT_EQ(table.entries().size(), files);
  EXPECT_TRUE(std::is_sorted(table.entries().begin(), table.entries().end(),
                             [](const auto& a, const auto& b) { return a.path < b.path; }));
}

TEST(AssetTable, StoresEntriesCompressed) {
  const AssetTable table(embedded_assets());
  const auto* index = table.find("/index.html");
  ASSERT_NE(index, nullptr);
  std::size_t compressed = 0;
  std::size_t plain = 0;
  for (const auto& entry : table.entries()) {
    compressed += entry.compressed_size;
    plain += entry.size;
  }
  // Compares the sums and not single entries, because compression can make a very small file
  // larger.
  EXPECT_LT(compressed, plain);
}

TEST(AssetTable, LooksUpExactPathsOnly) {
  const AssetTable table(embedded_assets());
  // The table does no normalising: case, a trailing slash, a query or dot segments each make a
  // different path. Even "/" is unknown here; mapping it to the index page is left to the caller.
  for (const char* path : {"", "/", "index.html", "/INDEX.HTML", "/index.html/", "/index.html?x=1",
                           "/./index.html", "/assets/../index.html", "//index.html", "/assets",
                           "/assets/", "/index.htm", "/missing.js"}) {
    EXPECT_FALSE(table.load(path).has_value()) << path;
  }
}

TEST(AssetTable, ServesContentTypesByExtension) {
  const struct {
    const char* path;
    const char* type;
  } cases[] = {
      {"/index.html", "text/html"},        {"/assets/index-x.js", "text/javascript"},
      {"/assets/index-x.css", "text/css"}, {"/assets/inter-latin.woff2", "font/woff2"},
      {"/favicon.svg", "image/svg+xml"},   {"/data.bin", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

TEST(AssetTable, ReportsAnEntryThatDoesNotDecompress) {
  static const std::uint8_t garbage[] = {1, 2, 3, 4};
  // The entry claims ten bytes once unpacked, but its four bytes are no valid compressed data.
  // Damage must throw, so that it cannot be mistaken for an unknown path, which gives an empty
  // result.
  const corvane::assets::AssetEntry entries[] = {{"/bad.js", garbage, sizeof garbage, 10}};
  const AssetTable table(entries);
  EXPECT_THROW(table.load("/bad.js"), std::runtime_error);
}
