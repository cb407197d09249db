/*
 * Serves interface files from a sorted table in memory: load() finds the entry by exact path,
 * takes the content type from the extension and unpacks into a new buffer on each call.
 */
#include "assets/asset_table.h"

#include <algorithm>
#include <stdexcept>

#include <brotli/decode.h>

namespace corvane::assets {

std::string_view content_type_for(std::string_view path) {
  struct Type {
    std::string_view extension;
    std::string_view content_type;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html"},        {".js", "text/javascript"},
      {".css", "text/css"},          {".woff2", "font/woff2"},
      {".json", "application/json"}, {".svg", "image/svg+xml"},
      {".png", "image/png"},         {".ico", "image/x-icon"},
      {".txt", "text/plain"},        {".webmanifest", "application/manifest+json"},
  };
  for (const auto& type : kTypes) {
    // The comparison is case-sensitive: "/app.js" gives text/javascript, while "/APP.JS" falls
    // through to the default.
    if (path.ends_with(type.extension)) return type.content_type;
  }
  return "application/octet-stream";
}

AssetTable::AssetTable(std::span<const AssetEntry> entries) : entries_(entries) {}

const AssetEntry* AssetTable::find(std::string_view path) const {
  // Binary search relies on the entries being sorted by path. It yields the first path not less
  // than the one sought, hence the equality check after it.
  const auto it =
      std::lower_bound(entries_.begin(), entries_.end(), path,
                       [](const AssetEntry& e, std::string_view p) { return e.path < p; });
  if (it == entries_.end() || it->path != path) return nullptr;
  return &*it;
}

std::optional<Asset> AssetTable::load(std::string_view path) const {
  const AssetEntry* entry = find(path);
  if (entry == nullptr) return std::nullopt;
  Asset asset;
  asset.content_type = content_type_for(path);
  asset.bytes.resize(entry->size);
  // Passed in as the buffer's capacity and overwritten with the number of bytes written, so output
  // shorter than the recorded size is caught below.
  std::size_t decoded = entry->size;
  const auto result = BrotliDecoderDecompress(entry->compressed_size, entry->compressed, &decoded,
                                              asset.bytes.data());
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry->size) {
    throw std::runtime_error("asset " + std::string(path) + " does not decompress");
  }
  return asset;
}

}  // namespace corvane::assets
