// Answers over real HTTP with and without the Accept-Encoding browsers send:
// precompressed interface files, quick compression of large dynamic answers,
// none for small ones and for event streams; the interface's security headers.

#include <gtest/gtest.h>
#include <httplib.h>
#include <zlib.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "base/limits.h"
#include "http/compression.h"
#include "main/server.h"
#include "test_server.h"

namespace fs = std::filesystem;

namespace workspace::testing {
namespace {

// Offers four codings at once, so a test can see which one the server picks: br where a twin
// exists, gzip where it compresses on the way out.
const char* kChromium = "gzip, deflate, br, zstd";

// Inflates in a single call into a 4 MiB buffer, which must hold the whole text. Data that doesn't
// inflate gives back only what was decoded, so the caller's comparison fails.
std::string gunzip(const std::string& data) {
  z_stream z{};
  // 15 is zlib's largest window; adding 16 makes it expect a gzip header and trailer instead of
  // the zlib ones.
  inflateInit2(&z, 15 + 16);
  std::string out(4 * 1024 * 1024, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  inflate(&z, Z_FINISH);
  // Cuts off the zero filling after the bytes that were really produced.
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

// Makes the parent directories first because ofstream creates only the file. The temporary stream
// closes at the end of its statement, so the text is on disk on return.
void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

class Served : public ::testing::Test {
 protected:
  // The interface files are written before the server starts. Port 0 lets the system choose a free
  // port, which get() then asks the server for.
  void SetUp() override {
    dir_ = fresh_dir("compress");
    write(dir_ / "dist" / "index.html",
          "<!doctype html><script type=module src=/assets/main.js></script>");
    script_ = "console.log('" + std::string(5000, 'x') + "');";
    write(dir_ / "dist" / "assets" / "main.js", script_);
    // Deliberately not Brotli data: receiving exactly this text proves that the stored twin was
    // sent, not something compressed on request.
    write(dir_ / "dist" / "assets" / "main.js.br", "BROTLI-TWIN");
    write(dir_ / "dist" / "assets" / "main.js.gz", http::gzip(script_, 9));
    write(dir_ / "dist" / "assets" / "plain.css", "body{}" + std::string(3000, ' '));
    ServerOptions o;
    o.http_listen = "127.0.0.1:0";
    o.data_dir = (dir_ / "data").string();
    o.dist_dir = (dir_ / "dist").string();
    server_ = std::make_unique<WorkspaceServer>(o);
    server_->start();
  }
  // The server is stopped and destroyed before its directory goes. The error_code overload keeps a
  // failed removal from throwing.
  void TearDown() override {
    server_->stop();
    server_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  httplib::Result get(const std::string& path, const std::string& accept) {
    httplib::Client c("127.0.0.1", server_->http_port());
    // Keeps the body as it was sent, so that it can be checked against Content-Encoding; the tests
    // unpack it themselves.
    c.set_decompress(false);
    httplib::Headers h = {{"Accept", "text/html"}};
    if (!accept.empty()) h.emplace("Accept-Encoding", accept);
    return c.Get(path, h);
  }
  fs::path dir_;
  std::string script_;
  std::unique_ptr<WorkspaceServer> server_;
};

TEST_F(Served, InterfaceFilesComeFromTheirPrecompressedTwins) {
  struct Case {
    std::string accept, encoding;
  };
  // With both twins acceptable br wins; q=0 rules br out although it is listed first, leaving
  // gzip.
  for (const Case& c : {Case{kChromium, "br"}, Case{"gzip", "gzip"}, Case{"", ""},
                        Case{"br;q=0, gzip", "gzip"}, Case{"identity", ""}}) {
    auto r = get("/assets/main.js", c.accept);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Encoding"), c.encoding) << c.accept;
    // Expected for the plain answers too, since a cache must not hand one client's coding to
    // another.
    EXPECT_EQ(r->get_header_value("Vary"), "Accept-Encoding");
    std::string expected = c.encoding == "br" ? "BROTLI-TWIN" : script_;
    EXPECT_EQ(c.encoding == "gzip" ? gunzip(r->body) : r->body, expected) << c.accept;
  }
  // A file without twins is compressed quickly on the way out.
  auto css = get("/assets/plain.css", kChromium);
  EXPECT_EQ(css->get_header_value("Content-Encoding"), "gzip");
  EXPECT_EQ(gunzip(css->body), "body{}" + std::string(3000, ' '));
}

TEST_F(Served, InterfacePagesCarryTheirSecurityPolicy) {
  for (const char* path : {"/", "/mail/inbox", "/assets/main.js"}) {
    auto r = get(path, kChromium);
    ASSERT_TRUE(r);
    std::string csp = r->get_header_value("Content-Security-Policy");
    // Inline script: only the print view's print() call, by its hash.
    EXPECT_NE(csp.find("script-src 'self' 'sha256-z+D7CGy/09ORiV7GZXNdzes4fz/iagyWkL3CSArdx9E=';"),
              std::string::npos)
        << path;
    EXPECT_EQ(csp.find("unsafe-eval"), std::string::npos);
    // A semicolon ends a directive, so this finds 'unsafe-inline' only as the last source before a
    // directive starting with "style"; inside the style rules it is allowed.
    EXPECT_EQ(csp.find("unsafe-inline'; style"), std::string::npos);
    EXPECT_NE(csp.find("frame-ancestors 'none'"), std::string::npos);
    EXPECT_NE(csp.find("connect-src 'self'"), std::string::npos);
    EXPECT_EQ(r->get_header_value("Referrer-Policy"), "no-referrer");
    EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff");
  }
}

TEST_F(Served, DynamicAnswersAreCompressedOnlyWhenLargeEnough) {
  auto small = get("/healthz", kChromium);
  EXPECT_EQ(small->get_header_value("Content-Encoding"), "");
  EXPECT_EQ(small->body, "{}");
  // A 404 JSON answer is small too; a large JSON answer is gzip.
  auto& users = server_->app().users();
  auto tenant = users.create_tenant("T");
  // A hundred domains bring the listing above the size at which answers are compressed.
  for (int i = 0; i < 100; ++i)
    users.add_domain({"domain-number-" + std::to_string(i) + ".test", tenant.id, true, true, "t"});
  auto big = get("/signup/domains", kChromium);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->get_header_value("Content-Encoding"), "gzip");
  auto parsed = nlohmann::json::parse(gunzip(big->body));
  EXPECT_EQ(parsed["domains"].size(), 100u);
  auto plain = get("/signup/domains", "");
  EXPECT_EQ(plain->get_header_value("Content-Encoding"), "");
  // The same listing without compression must parse to equal JSON.
  EXPECT_EQ(nlohmann::json::parse(plain->body), parsed);
}

TEST(AcceptEncoding, Parsing) {
  EXPECT_TRUE(http::accepts_coding("gzip, deflate, br, zstd", "br"));
  // Coding names match in any letter case, and a q above zero still accepts.
  EXPECT_TRUE(http::accepts_coding("GZIP;q=0.5", "gzip"));
  EXPECT_FALSE(http::accepts_coding("gzip;q=0", "gzip"));
  EXPECT_FALSE(http::accepts_coding("gzip;q=0.000", "gzip"));
  // Names are compared whole: "x-gzip" contains gzip but is another coding.
  EXPECT_FALSE(http::accepts_coding("x-gzip, brotli", "gzip"));
  EXPECT_FALSE(http::accepts_coding("", "br"));
}

}  // namespace
}  // namespace workspace::testing
