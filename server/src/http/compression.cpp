/*
 * Decides whether an answer should be gzipped and rewrites its body and headers if so.
 * compress_answer leads: it checks the media type, then size and headers, then what the client
 * accepts, and only then calls gzip. The client's wishes come from the connection's
 * ConnectionInfo, since the server removes that header from the request before routing.
 */
#include "http/compression.h"

#include <zlib.h>

#include <cctype>
#include <stdexcept>

#include "base/limits.h"
#include "http/connection.h"

namespace workspace::http {

namespace {
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}
}  // namespace

std::string accepted_encodings(const httplib::Request& req) {
  if (auto* c = current_connection()) return c->accept_encoding;
  return req.get_header_value("Accept-Encoding");
}

// The list is lowercased but `coding` is not, so pass it in lower case. The first entry with that
// name decides.
bool accepts_coding(std::string_view accept, std::string_view coding) {
  std::string text = lower(accept);
  std::string_view rest = text;
  while (!rest.empty()) {
    auto comma = rest.find(',');
    std::string_view item = trim(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    auto semi = item.find(';');
    std::string_view name = trim(item.substr(0, semi));
    if (name != coding) continue;
    if (semi == std::string_view::npos) return true;
    std::string_view params = trim(item.substr(semi + 1));
    if (params.rfind("q=", 0) != 0) return true;
    // q=0, q=0.0, q=0.00 ... refuse the coding.
    std::string_view q = params.substr(2);
    // A digit other than zero means acceptance: "0.5" contains a 5 and passes, while "0.00" has
    // none and is refused.
    return q.find_first_not_of("0.") != std::string_view::npos;
  }
  return false;
}

bool is_compressible_type(std::string_view content_type) {
  std::string type = lower(content_type.substr(0, content_type.find(';')));
  // Must come before the "text/" test, which would accept event streams.
  if (type == "text/event-stream") return false;
  return type.rfind("text/", 0) == 0 || type == "application/json" ||
         type == "application/problem+json" || type == "application/javascript" ||
         type == "application/manifest+json" || type == "image/svg+xml" ||
         type == "application/xml";
}

std::string gzip(std::string_view data, int level) {
  z_stream z{};
  // 15 is the largest window; adding 16 asks zlib for a gzip wrapper instead of its own.
  if (deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("zlib: cannot start compression");
  std::string out;
  // deflateBound gives the worst-case size, so one deflate call with Z_FINISH can complete. The
  // string is cut to the bytes really written afterwards.
  out.resize(deflateBound(&z, static_cast<uLong>(data.size())));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("zlib: compression failed");
  return out;
}

void compress_answer(const httplib::Request& req, httplib::Response& res) {
  std::string type = res.get_header_value("Content-Type");
  if (!is_compressible_type(type)) return;
  // Set before the size and client checks, so caches also keep the uncompressed variants apart.
  if (!res.has_header("Vary")) res.set_header("Vary", "Accept-Encoding");
  // A partial answer is skipped because its range counts bytes of the uncompressed content.
  if (res.body.size() < limits::kMinCompressedSize || res.has_header("Content-Encoding") ||
      res.has_header("Content-Range") || req.method == "HEAD")
    return;
  if (!accepts_coding(accepted_encodings(req), "gzip")) return;
  res.body = gzip(res.body, limits::kGzipLevel);
  // Headers are a multimap and set_header adds an entry, so the old length must go first.
  res.headers.erase("Content-Length");
  res.set_header("Content-Length", std::to_string(res.body.size()));
  res.set_header("Content-Encoding", "gzip");
}

}  // namespace workspace::http
