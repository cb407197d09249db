#include "http/static_files.h"

#include <array>
#include <fstream>
#include <iterator>

#include "base/json.h"
#include "http/compression.h"

namespace workspace {

namespace {

// First path segments of the interface's own routes.
constexpr std::array<std::string_view, 9> kPageRoots = {"home",  "mail",  "agenda", "admin", "chat",
                                                        "drive", "login", "signup", "reset"};

bool wants_html(const httplib::Request& req) {
  return req.get_header_value("Accept").find("text/html") != std::string::npos;
}

bool is_page_route(const std::string& path) {
  if (path == "/" || path == "/index.html" || path == "/auth/callback") return true;
  std::string_view p(path);
  p.remove_prefix(1);
  auto slash = p.find('/');
  std::string_view root = p.substr(0, slash);
  for (auto r : kPageRoots) {
    if (root != r) continue;
    // "/signup/..." and "/reset/..." below the pages are API endpoints.
    if ((r == "signup" || r == "reset" || r == "login") && slash != std::string_view::npos) {
      return false;
    }
    return true;
  }
  return false;
}

std::string content_type_for(const std::filesystem::path& file) {
  static const std::map<std::string, std::string> types = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
      {".webmanifest", "application/manifest+json"},
      {".wasm", "application/wasm"},
  };
  auto it = types.find(file.extension().string());
  return it == types.end() ? "application/octet-stream" : it->second;
}

bool read_file(const std::filesystem::path& file, std::string& out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

// Resolves a request path inside the dist folder; nothing when it escapes it
// or is not a regular file.
std::optional<std::filesystem::path> dist_file(const App& app, const std::string& path) {
  if (app.options().dist_dir.empty()) return std::nullopt;
  if (path.find('\0') != std::string::npos) return std::nullopt;
  std::filesystem::path root = std::filesystem::weakly_canonical(app.options().dist_dir);
  std::filesystem::path rel = std::filesystem::path(path).relative_path().lexically_normal();
  if (rel.empty() || *rel.begin() == "..") return std::nullopt;
  std::error_code ec;
  std::filesystem::path file = std::filesystem::weakly_canonical(root / rel, ec);
  if (ec) return std::nullopt;
  auto [r, f] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
  if (r != root.end()) return std::nullopt;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  return file;
}

// What the interface may load and run: its own scripts only, and of inline
// scripts only the print view's call of print() (by its hash), which its
// frame (of this policy too) must run; never inside another site's frame.
// Mail is shown in sandboxed frames that inherit this policy and narrow it
// to inline images; https: images are here only for a message whose reader
// chose "Show images".
constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; script-src 'self' 'sha256-z+D7CGy/09ORiV7GZXNdzes4fz/iagyWkL3CSArdx9E='; "
    "style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob: https:; font-src 'self' data:; connect-src 'self'; "
    "frame-src blob: data:; worker-src 'self' blob:; object-src 'none'; base-uri 'none'; "
    "form-action 'self'; frame-ancestors 'none'";

void set_interface_headers(httplib::Response& res) {
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Content-Security-Policy", kContentSecurityPolicy);
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("X-Frame-Options", "DENY");
}

// Sends the file, or its Brotli or gzip twin made at build time when the
// client takes that coding.
bool send_file(const httplib::Request& req, const std::filesystem::path& file,
               httplib::Response& res) {
  std::string type = content_type_for(file);
  std::string body;
  if (http::is_compressible_type(type)) {
    res.set_header("Vary", "Accept-Encoding");
    std::string accept = http::accepted_encodings(req);
    for (auto [coding, suffix] : {std::pair{"br", ".br"}, std::pair{"gzip", ".gz"}}) {
      if (!http::accepts_coding(accept, coding)) continue;
      auto twin = file;
      twin += suffix;
      std::error_code ec;
      if (std::filesystem::is_regular_file(twin, ec) && read_file(twin, body)) {
        res.set_header("Content-Encoding", coding);
        res.set_content(std::move(body), type);
        return true;
      }
    }
  }
  if (!read_file(file, body)) return false;
  res.set_content(std::move(body), type);
  return true;
}

bool serve_file(const httplib::Request& req, const std::filesystem::path& file,
                httplib::Response& res) {
  // Vite names built assets by content hash: cache them for good.
  if (req.path.rfind("/assets/", 0) == 0) {
    res.set_header("Cache-Control", "public, max-age=31536000, immutable");
  } else {
    res.set_header("Cache-Control", "no-cache");
  }
  set_interface_headers(res);
  return send_file(req, file, res);
}

bool serve_index(const httplib::Request& req, httplib::Response& res, App& app) {
  auto index = dist_file(app, "/index.html");
  if (!index) return false;
  res.set_header("Cache-Control", "no-cache");
  set_interface_headers(res);
  return send_file(req, *index, res);
}

}  // namespace

bool serve_navigation(const httplib::Request& req, httplib::Response& res, App& app) {
  if (req.method != "GET" && req.method != "HEAD") return false;
  if (app.options().dist_dir.empty()) return false;
  if (req.has_header("Authorization")) return false;
  if (!is_page_route(req.path)) return false;
  // The OAuth redirect lands on /auth/callback whatever it asks for; the
  // other routes are pages only when a browser navigates to them.
  if (req.path != "/auth/callback" && req.path != "/" && !wants_html(req)) return false;
  return serve_index(req, res, app);
}

void serve_static_or_404(const httplib::Request& req, httplib::Response& res, App& app) {
  if (auto file = dist_file(app, req.path)) {
    if (serve_file(req, *file, res)) return;
  }
  bool is_asset = req.path.rfind("/assets/", 0) == 0;
  if (!is_asset && wants_html(req) && !req.has_header("Authorization") &&
      serve_index(req, res, app)) {
    return;
  }
  send_error(res, 404, "There is nothing at this address.");
}

}  // namespace workspace
