// GET /share/f/<token>/<file name>
//
// Public: anyone with the address gets the file, as an attachment, until the
// link expires; then 410, and the sweeper deletes the file. The file is read
// from disk a piece at a time as the client takes it.
//
// The file is the uploader's, served on our origin: it always comes as an
// attachment, never sniffed, sandboxed, and with a neutral type unless its
// type is one of a few formats a browser cannot run (served_type), so that a
// <script src> or <link href> pointing at a link finds nothing to execute.

#include <cctype>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/limits.h"
#include "http/attachment.h"
#include "transfer/routes.h"
#include "transfer/transfer_service.h"
#include "util/percent.h"

namespace workspace::transfer {

namespace {

// The type a download is served with. The uploader's type is kept only when
// it names a format no browser runs or renders as a document of our origin;
// everything else (scripts, HTML, SVG, XML, CSS, unknown) goes out as bytes.
// Parameters are dropped: they came from the uploader too.
std::string served_type(const std::string& uploaded) {
  static const std::set<std::string, std::less<>> kSafe = {
      "application/pdf", "application/zip", "image/png", "image/jpeg", "image/gif",  "image/webp",
      "audio/mpeg",      "audio/ogg",       "video/mp4", "video/webm", "text/plain",
  };
  std::string bare = uploaded.substr(0, uploaded.find(';'));
  while (!bare.empty() && std::isspace(static_cast<unsigned char>(bare.back()))) bare.pop_back();
  for (char& c : bare) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return kSafe.count(bare) ? bare : "application/octet-stream";
}

}  // namespace

std::string download_path(const TransferLink& link) {
  return "/share/f/" + link.token + "/" + percent_encode(link.filename);
}

void download(App& app, const httplib::Request& req, httplib::Response& res) {
  auto& transfers = service(app);
  auto link = transfers.store().find(req.matches[1]);
  if (!link) return send_error(res, 404, "There is no file at this link.");
  if (link->expires_at <= app.now()) {
    transfers.sweep();
    return send_error(res, 410, "This link has expired and its file was deleted.");
  }
  auto in = std::make_shared<std::ifstream>(transfers.store().file_of(*link), std::ios::binary);
  if (!*in) return send_error(res, 404, "There is no file at this link.");
  res.set_header("Content-Disposition", http::attachment_disposition(link->filename));
  res.set_header("Cache-Control", "private, no-store");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Content-Security-Policy", "sandbox; default-src 'none'");
  auto buffer = std::make_shared<std::vector<char>>(limits::kBodyStreamBuffer);
  res.set_content_provider(
      static_cast<std::size_t>(link->size), served_type(link->type),
      [in, buffer](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        in->seekg(static_cast<std::streamoff>(offset));
        auto n = static_cast<std::streamsize>(std::min(length, buffer->size()));
        if (!in->read(buffer->data(), n)) return false;
        return sink.write(buffer->data(), static_cast<std::size_t>(n));
      });
}

}  // namespace workspace::transfer
