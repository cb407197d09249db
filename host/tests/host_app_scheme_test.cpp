/*
 * Sends requests straight into AppScheme, without a web view, and checks the status, headers and
 * body that come back. A GET is answered from the embedded asset table; a POST to the invoke path
 * is decoded, passed through the Bridge to a plugin and encoded again. The fixture wires these
 * parts together with an echoing plugin and an inline task runner, so an answer is there as soon
 * as handle() returns. The last tests cover the recognition of the app's own addresses and the
 * script generated for the page.
 */
#include <gtest/gtest.h>

#include <optional>

#include "app/app_origin.h"
#include "app/app_scheme.h"
#include "app/page_bridge.h"
#include "resources/resource_table.h"

using corvane::app::AppScheme;
using corvane::app::is_app_url;
using corvane::platform::SchemeRequest;
using corvane::platform::SchemeResponse;
using namespace corvane::bridge;

namespace {

// Takes the name "http" so that commands granted to the main window reach it. Without blobs it
// returns the arguments as JSON, otherwise the raw bytes that "data" refers to, which exercises
// both kinds of answer.
class Echo final : public Plugin {
 public:
  std::string_view name() const override { return "http"; }
  void handle(std::string_view, const Invocation& call, Responder reply) override {
    if (call.blobs.empty()) return reply.resolve(call.args);
    reply.resolve_bytes(call.bytes_from(call.args["data"]));
  }
};

const std::string kToken = "0123456789abcdef";

// Builds a call body: the length of the JSON head in four bytes, highest first, then the head,
// then the raw bytes. A head of 300 bytes starts with 0, 0, 1, 44.
Bytes envelope(const std::string& head, const Bytes& tail = {}) {
  Bytes body;
  for (int shift : {24, 16, 8, 0}) body.push_back(static_cast<std::uint8_t>(head.size() >> shift));
  for (char c : head) body.push_back(static_cast<std::uint8_t>(c));
  for (auto b : tail) body.push_back(b);
  return body;
}

class AppSchemeTest : public ::testing::Test {
 protected:
  // Members are initialised in the order of their declaration, so resources_ must stay before
  // bridge_, and both bridge_ and assets_ before scheme_, which uses them. The task runner calls
  // each task at once; request() relies on that, as it looks for the answer right after handle().
  AppSchemeTest()
      : bridge_(main_window_grants(), resources_),
        assets_(corvane::assets::embedded_assets()),
        scheme_(assets_, bridge_, kToken, [](std::function<void()> task) { task(); }) {
    bridge_.add_plugin(std::make_unique<Echo>());
  }

  SchemeResponse request(SchemeRequest req) {
    std::optional<SchemeResponse> answer;
    scheme_.handle(std::move(req), [&answer](SchemeResponse r) { answer = std::move(r); });
    EXPECT_TRUE(answer.has_value());
    return answer.value_or(SchemeResponse{});
  }

  // The defaults make a call that is accepted; a test spoils one property at a time to see what
  // gets refused.
  SchemeRequest call(Bytes body, std::string token = kToken, bool from_app_page = true) {
    SchemeRequest req;
    req.method = "POST";
    req.path = std::string(corvane::app::kInvokePath);
    req.headers = {{"Content-Type", "application/octet-stream"}, {"X-Corvane-Bridge", token}};
    req.body = std::move(body);
    req.from_app_page = from_app_page;
    return req;
  }

  static std::string text(const SchemeResponse& r) { return {r.body.begin(), r.body.end()}; }

  corvane::resources::ResourceTable resources_;
  Bridge bridge_;
  corvane::assets::AssetTable assets_;
  AppScheme scheme_;
};

TEST_F(AppSchemeTest, ServesTheTableAndNothingElse) {
  auto index = request({"GET", "/index.html", {}, {}, false});
  EXPECT_EQ(index.status, 200);
  EXPECT_EQ(index.content_type, "text/html");
  EXPECT_NE(text(index).find("<div id=\"root\">"), std::string::npos);
  // The scheme answers "/" with the index page, although the asset table itself has no entry of
  // that path.
  EXPECT_EQ(request({"GET", "/", {}, {}, false}).body, index.body);
  EXPECT_EQ(request({"GET", "/etc/passwd", {}, {}, false}).status, 404);
  EXPECT_EQ(request({"GET", "/../index.html", {}, {}, false}).status, 404);
  EXPECT_EQ(request({"POST", "/index.html", {}, {}, true}).status, 405);
}

TEST_F(AppSchemeTest, CarriesACommandCallWithRawBytesBothWays) {
  // The blobs list says that the three bytes after the head form blob 0, and {"$bytes":0} in the
  // arguments points to it. Zero and 255 show that the bytes do not pass through text.
  const auto answer = request(call(envelope(
      R"({"command":"plugin:http|fetch","args":{"data":{"$bytes":0}},"blobs":[3]})", {0, 1, 255})));
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.content_type, "application/octet-stream");
  EXPECT_EQ(answer.body, (Bytes{0, 1, 255}));

  const auto json = request(call(envelope(R"({"command":"plugin:http|fetch","args":{"a":"b"}})")));
  EXPECT_EQ(json.status, 200);
  EXPECT_EQ(json.content_type, "application/json");
  EXPECT_EQ(text(json), R"({"a":"b"})");
}

TEST_F(AppSchemeTest, AnswersOnlyTheAppsOwnPageWithThisRunsToken) {
  const auto body = envelope(R"({"command":"plugin:http|fetch","args":{}})");
  EXPECT_EQ(request(call(body, kToken, false)).status, 403);
  // Differs from the real token only in the case of its last letter.
  EXPECT_EQ(request(call(body, "0123456789abcdeF")).status, 403);
  EXPECT_EQ(request(call(body, "")).status, 403);
  auto get = call(body);
  get.method = "GET";
  EXPECT_EQ(request(get).status, 405);
  // A document of another origin (an opaque sandboxed frame says "null").
  for (const char* origin : {"null", "https://example.com", "app://localhost.evil"}) {
    // The token and from_app_page are right here, so the Origin header alone must cause the
    // refusal. The last origin starts with the app's own, which a mere prefix comparison would
    // accept.
    auto framed = call(body);
    framed.headers.emplace_back("Origin", origin);
    EXPECT_EQ(request(framed).status, 403) << origin;
  }
  auto own = call(body);
  own.headers.emplace_back("Origin", "app://localhost");
  EXPECT_EQ(request(own).status, 200);
}

TEST_F(AppSchemeTest, EveryAnswerCarriesThePolicyHeaders) {
  const auto header = [](const SchemeResponse& r, const std::string& name) {
    for (const auto& [key, value] : r.headers)
      if (key == name) return value;
    // A missing header reads as empty text, which then fails the checks for the expected policy
    // parts.
    return std::string();
  };
  const auto body = envelope(R"({"command":"plugin:http|fetch","args":{}})");
  // Covers a found asset, a 404, an answered call and a 403, since error answers need the headers
  // too.
  const SchemeResponse answers[] = {
      request({"GET", "/index.html", {}, {}, false}),
      request({"GET", "/missing", {}, {}, false}),
      request(call(body)),
      request(call(body, "wrong")),
  };
  for (const auto& answer : answers) {
    const auto policy = header(answer, "Content-Security-Policy");
    // Inline script: only the print view's print() call, by its hash.
    EXPECT_NE(
        policy.find("script-src 'self' 'sha256-z+D7CGy/09ORiV7GZXNdzes4fz/iagyWkL3CSArdx9E=';"),
        std::string::npos)
        << policy;
    EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos) << policy;
    EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos) << policy;
    EXPECT_EQ(header(answer, "Referrer-Policy"), "no-referrer");
    EXPECT_EQ(header(answer, "X-Content-Type-Options"), "nosniff");
  }
}

TEST_F(AppSchemeTest, RefusesMalformedAndUngrantedCalls) {
  // Two bytes are too short even for the length field.
  const auto malformed = request(call({1, 2}));
  EXPECT_EQ(malformed.status, 400);
  const auto refused = request(call(envelope(R"({"command":"plugin:process|exit"})")));
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(text(refused), R"({"error":"command plugin:process|exit is not allowed"})");
}

TEST(AppOrigin, RecognisesOnlyTheAppsOwnOrigin) {
  for (const char* url : {"app://localhost/index.html", "app://localhost/",
                          "app://localhost/login?x=1#y", "APP://localhost/"}) {
    EXPECT_TRUE(is_app_url(url)) << url;
  }
  // These come close to the real origin: a longer host, a port, user information, a missing "//"
  // or the origin nested in a blob address. In the last one "localhost" is the user and "evil" the
  // host.
  for (const char* url :
       {"app://localhost.evil.net/", "app://evil/", "app://localhost:80/", "app://user@localhost/",
        "https://localhost/", "app:localhost/", "blob:app://localhost/1234", "about:blank", "",
        "app://localhost@evil/"}) {
    EXPECT_FALSE(is_app_url(url)) << url;
  }
}

TEST(PageBridge, SplicesValuesAsJsonText) {
  const auto script = corvane::app::page_bridge_script("https://a\"b", "tok");
  // The quote in the address must arrive escaped, or it would end the string literal early and
  // break the script.
  EXPECT_NE(script.find(R"(const SERVER = "https://a\"b";)"), std::string::npos);
  EXPECT_NE(script.find(R"(const TOKEN = "tok";)"), std::string::npos);
  EXPECT_EQ(script.find("__SERVER__"), std::string::npos);
}

}  // namespace
