#pragma once

// Request bodies streamed to disk. httplib hands a content reader to
// handlers registered for it; this drains it into a private temporary file
// through a fixed buffer, so an upload costs the server the same memory
// whatever its size, and stops as soon as the body grows past its limit.

#include <httplib.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace workspace::http {

// A file in the server's scratch folder, deleted when this goes away unless
// released (moved elsewhere by its new owner).
class TempFile {
 public:
  // Creates an empty file, readable by the server's user only, in `folder`.
  explicit TempFile(const std::filesystem::path& folder);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::filesystem::path& path() const { return path_; }
  void release() { kept_ = true; }

 private:
  std::filesystem::path path_;
  bool kept_ = false;
};

struct ReceivedBody {
  enum class Outcome { complete, too_large, failed };
  Outcome outcome = Outcome::failed;
  std::uint64_t size = 0;
};

// Reads the whole body into `file` (truncating it). Stops reading at the
// first byte past `limit`.
ReceivedBody receive_to_file(const httplib::ContentReader& reader,
                             const std::filesystem::path& file, std::uint64_t limit);

// The request's Content-Length, when it has a valid one.
std::optional<std::uint64_t> declared_length(const httplib::Request& req);

// Answers an error without reading the rest of the body; the connection is
// closed after the answer, as the unread bytes cannot be skipped.
void refuse_unread(httplib::Response& res, int status, const std::string& detail);

}  // namespace workspace::http
