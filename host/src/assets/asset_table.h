#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::assets {

// One file of the interface, stored Brotli-compressed under its request path.
struct AssetEntry {
  std::string_view path;  // absolute, e.g. "/index.html"
  const std::uint8_t* compressed;
  std::size_t compressed_size;
  std::size_t size;  // decompressed
};

struct Asset {
  std::string content_type;
  std::vector<std::uint8_t> bytes;
};

// The table generated from the interface's build folder and compiled into
// the executable, sorted by path.
std::span<const AssetEntry> embedded_assets();

// The content type served for a path, from its extension.
std::string_view content_type_for(std::string_view path);

// Exact-path lookup over a sorted table; nothing is read from disk.
class AssetTable {
 public:
  explicit AssetTable(std::span<const AssetEntry> entries);

  const AssetEntry* find(std::string_view path) const;
  // The decompressed file, or nullopt when the path is not in the table.
  // Throws std::runtime_error when an entry does not decompress.
  std::optional<Asset> load(std::string_view path) const;
  std::span<const AssetEntry> entries() const { return entries_; }

 private:
  std::span<const AssetEntry> entries_;
};

}  // namespace corvane::assets
