/*
 * Serves published release files from the data folder over HTTP. A request's name goes through
 * release_file, which checks it before it becomes part of a path, and serve_release then opens the
 * result. JSON files are answered from memory, while other files are streamed in chunks through a
 * callback that runs after the handler has returned.
 */
#include "releases/releases.h"

#include <fstream>
#include <memory>

#include "app/app.h"
#include "base/json.h"

namespace workspace::releases {
namespace {

constexpr std::size_t kMaxNameLength = 200;
constexpr std::size_t kChunk = 64 * 1024;

bool is_plain_name(std::string_view name) {
  // Refusing a leading dot rules out ".", ".." and hidden files; the character list below rules
  // out slashes, backslashes, spaces and percent signs.
  if (name.empty() || name.size() > kMaxNameLength || name.front() == '.') return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == '_' || c == '+';
    if (!ok) return false;
  }
  return true;
}

void serve_release(App& app, const std::string& name, httplib::Response& res) {
  const auto file = release_file(app.data_dir(), name);
  auto in = file ? std::make_shared<std::ifstream>(*file, std::ios::binary) : nullptr;
  // Covers a refused name, a missing file and one that could not be opened, so the client gets 404
  // for each of them.
  if (!in || !*in) {
    send_error(
        res, 404,
        name == "latest.json" ? "No release is published." : "There is no such release file.");
    return;
  }
  res.set_header("Cache-Control", "no-store");
  if (name.ends_with(".json")) {
    std::string text((std::istreambuf_iterator<char>(*in)), std::istreambuf_iterator<char>());
    res.set_content(text, "application/json");
    return;
  }
  // Packages are streamed from the file opened above, so a release published
  // meanwhile (renamed over it) never mixes into this answer.
  std::error_code ec;
  const auto size = std::filesystem::file_size(*file, ec);
  if (ec) {
    send_error(res, 404, "There is no such release file.");
    return;
  }
  // The lambda holds the shared stream, which keeps the file open until the response drops the
  // provider.
  res.set_content_provider(static_cast<std::size_t>(size), "application/octet-stream",
                           [in](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             // One call sends at most 64 KiB and the library calls again for the
                             // rest: a 300 KiB package takes four full chunks and one of 44 KiB.
                             std::vector<char> buffer(std::min(length, kChunk));
                             // Seeking on each call makes the answer follow the offset asked for,
                             // which need not start at zero for a range request.
                             in->seekg(static_cast<std::streamoff>(offset));
                             in->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
                             const auto got = in->gcount();
                             // Returning false aborts the transfer, for example when the file has
                             // become shorter than the announced size.
                             if (got <= 0) return false;
                             sink.write(buffer.data(), static_cast<std::size_t>(got));
                             return true;
                           });
}

RouteRegistrar releases_routes({
    .name = "releases",
    .install =
        [](Router& router, App& app) {
          // The handler keeps a reference to app, so app has to outlive the router.
          router.Get(R"(/download/([^/]+))",
                     [&app](const httplib::Request& req, httplib::Response& res) {
                       serve_release(app, req.matches[1].str(), res);
                     });
        },
});

}  // namespace

std::optional<std::filesystem::path> release_file(const std::filesystem::path& data_dir,
                                                  std::string_view name) {
  if (!is_plain_name(name)) return std::nullopt;
  const auto path = data_dir / "releases" / std::string(name);
  // With an error code the check reports failure as false instead of throwing.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  return path;
}

}  // namespace workspace::releases
