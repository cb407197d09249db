/*
 * Takes a request body from the network to a file on disk without holding it in memory. A TempFile
 * reserves a new path, receive_to_file writes the body there while counting it against the limit,
 * and the destructor deletes the file unless release() came first. refuse_unread leaves the body
 * alone and signals the connection loop through the thread's ConnectionInfo.
 */
#include "http/body_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <stdexcept>
#include <vector>

#include "base/json.h"
#include "base/limits.h"
#include "http/connection.h"
#include "util/crypto.h"

namespace workspace::http {

namespace {

std::string random_name() { return "upload-" + crypto::random_id(24); }

// An open file descriptor, closed when this goes away.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// A write may take only part of the data, so this advances and repeats until nothing is left. An
// interrupted call is retried; another error, or a write of zero bytes, gives false.
bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

TempFile::TempFile(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  for (int attempt = 0; attempt < 8; ++attempt) {
    auto candidate = folder / random_name();
    // O_EXCL makes the open fail when the name exists, so another upload's file is not taken over.
    // Only that failure leads to a new name, up to eight times; other errors end the loop at once.
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      path_ = candidate;
      return;
    }
    if (errno != EEXIST) break;
  }
  throw std::runtime_error("cannot create a file in " + folder.string());
}

TempFile::~TempFile() {
  if (kept_ || path_.empty()) return;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

ReceivedBody receive_to_file(const httplib::ContentReader& reader,
                             const std::filesystem::path& file, std::uint64_t limit) {
  ReceivedBody result;
  Fd out{::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC)};
  // The outcome starts as `failed`, so the early returns need not set it.
  if (out.fd < 0) return result;
  std::vector<char> buffer;
  buffer.reserve(limits::kBodyStreamBuffer);
  bool too_large = false;
  bool write_failed = false;
  auto flush = [&] {
    if (!buffer.empty() && !write_all(out.fd, buffer.data(), buffer.size())) write_failed = true;
    buffer.clear();
    return !write_failed;
  };
  bool read = reader([&](const char* data, std::size_t length) {
    // Comparing with the room left avoids overflow in size + length. With limit 100 and size 90, a
    // chunk of 10 passes and one of 11 is refused before it is counted.
    if (length > limit - std::min(limit, result.size)) {
      too_large = true;
      return false;
    }
    result.size += length;
    while (length > 0) {
      std::size_t room = limits::kBodyStreamBuffer - buffer.size();
      std::size_t n = std::min(room, length);
      buffer.insert(buffer.end(), data, data + n);
      data += n;
      length -= n;
      if (buffer.size() == limits::kBodyStreamBuffer && !flush()) return false;
    }
    return true;
  });
  // Tested before `read`, because stopping the reader for size also makes it report failure.
  if (too_large) {
    result.outcome = ReceivedBody::Outcome::too_large;
    return result;
  }
  // The last flush writes the tail that did not fill the buffer.
  if (!read || !flush()) return result;
  result.outcome = ReceivedBody::Outcome::complete;
  return result;
}

std::optional<std::uint64_t> declared_length(const httplib::Request& req) {
  if (!req.has_header("Content-Length")) return std::nullopt;
  std::string text = req.get_header_value("Content-Length");
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be digits: "12x" stops at the x and gives nothing, as does a number too
  // big for 64 bits.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

void refuse_unread(httplib::Response& res, int status, const std::string& detail) {
  res.set_header("Connection", "close");
  send_error(res, status, detail);
  if (auto* c = current_connection()) c->close_after_answer = true;
}

}  // namespace workspace::http
