// The server binary: demo seed, static interface, clean stop on SIGTERM, and
// data that survives a restart.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <thread>

#include "server_process.h"
#include "test_server.h"

using namespace workspace::testing;
using nlohmann::json;

// Runs the binary twice over the same data directory. The first run creates an account and a
// session, and the second must still accept both.
TEST(ServerBinary, SeedsServesAndKeepsDataAcrossRestart) {
  auto data = fresh_dir("restart");
  auto dist = fresh_dir("dist");
  std::filesystem::create_directories(dist / "assets");
  std::ofstream(dist / "index.html") << "<!doctype html><title>app</title>";
  std::ofstream(dist / "assets" / "app-1234.js") << "console.log(1)";

  // Declared outside the blocks because the token is issued by the first process and redeemed at
  // the second.
  std::string refresh;
  {
    ServerProcess server(data, dist);
    ASSERT_NE(server.port(), 0);
    int port = server.port();
    auto c = server.client();
    // With exceptions turned off, a missing or malformed file gives a discarded value, so the next
    // check fails cleanly instead of throwing.
    auto listing = json::parse(std::ifstream(data / "demo-accounts.json"), nullptr, false);
    ASSERT_TRUE(listing.is_object());
    ASSERT_GE(listing["accounts"].size(), 3u);
    bool has_totp = false;
    for (auto& a : listing["accounts"]) has_totp = has_totp || a.contains("totpSecret");
    EXPECT_TRUE(has_totp);
    std::ifstream txt(data / "demo-accounts.txt");
    EXPECT_TRUE(txt.good());

    // Interface files and page navigations.
    auto page = c.Get("/mail/inbox", {{"Accept", "text/html"}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("<title>app</title>"), std::string::npos);
    // No Accept header is sent here, yet the callback path must still deliver the HTML page.
    auto callback = c.Get("/auth/callback?code=x&state=y");
    ASSERT_TRUE(callback);
    EXPECT_EQ(callback->status, 200);
    EXPECT_EQ(callback->get_header_value("Content-Type"), "text/html; charset=utf-8");
    auto asset = c.Get("/assets/app-1234.js");
    EXPECT_EQ(asset->status, 200);
    EXPECT_EQ(asset->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
    EXPECT_NE(asset->get_header_value("Cache-Control").find("immutable"), std::string::npos);
    // Even a request that accepts HTML gets a 404 for a missing asset, not the app page that
    // /mail/inbox receives.
    auto missing = c.Get("/assets/missing.js", {{"Accept", "text/html"}});
    EXPECT_EQ(missing->status, 404);
    // %2e%2e decodes to "..", so the path climbs four levels above assets. The status is left
    // open; the body just must not hold the "root:" entry of a passwd file.
    auto escape = c.Get("/assets/%2e%2e/%2e%2e/%2e%2e/%2e%2e/etc/passwd");
    ASSERT_TRUE(escape);
    EXPECT_EQ(escape->body.find("root:"), std::string::npos);
    // A path that is both a page and an API endpoint: API calls get JSON.
    auto api = c.Get("/admin/users", {{"Authorization", "Bearer nope"}});
    ASSERT_TRUE(api);
    EXPECT_GE(api->status, 400);
    EXPECT_EQ(api->get_header_value("Content-Type"), "application/json");
    EXPECT_TRUE(json::parse(api->body).contains("detail"));
    // The Accept header selects the page at /signup, while /signup/domains below is called without
    // it and returns JSON.
    auto signup_page = c.Get("/signup", {{"Accept", "text/html"}});
    EXPECT_EQ(signup_page->status, 200);
    auto domains = c.Get("/signup/domains");
    EXPECT_FALSE(json::parse(domains->body)["domains"].empty());

    // A sign-up made before the restart.
    auto begin =
        c.Post("/signup/begin",
               json{{"address", "keeper@kivmail.test"}, {"recoveryEmail", "k@out.test"}}.dump(),
               "application/json");
    ASSERT_EQ(begin->status, 200);
    std::string code;
    // The sign-up code is read from the messages the server writes to its outbox directory, so no
    // mail server is needed.
    for (auto& e : std::filesystem::directory_iterator(data / "outbox")) {
      std::ifstream in(e.path());
      std::string text((std::istreambuf_iterator<char>(in)), {});
      auto at = text.find("code for keeper@kivmail.test is ");
      // The searched phrase is 32 characters long: 9 for "code for ", 19 for the address and 4 for
      // " is ". The six characters after it are the code. With no matching message, code stays
      // empty and the size check below ends the test.
      if (at != std::string::npos) code = text.substr(at + 32, 6);
    }
    ASSERT_EQ(code.size(), 6u);
    auto verify = c.Post(
        "/signup/verify",
        json{{"address", "keeper@kivmail.test"}, {"code", code}, {"password", "kept password"}}
            .dump(),
        "application/json");
    ASSERT_EQ(verify->status, 200);
    refresh = sign_in_over(c, port, "keeper@kivmail.test", "kept password").second;
    ASSERT_FALSE(refresh.empty());
    // Exit status 0 means the server shut down in order, after which the second process can open
    // the same data.
    EXPECT_EQ(server.stop(), 0);
  }
  {
    ServerProcess server(data, dist);
    ASSERT_NE(server.port(), 0);
    int port = server.port();
    auto c = server.client();
    // The account, the demo accounts and the session are still there.
    EXPECT_FALSE(sign_in_over(c, port, "keeper@kivmail.test", "kept password").first.empty());
    EXPECT_FALSE(sign_in_over(c, port, "alice@kiv.test", "demo-password").first.empty());
    // The first process issued this refresh token, so a 200 shows that sessions are kept in the
    // data directory and not just in memory.
    auto t = c.Post("/oauth/token", httplib::Params{{"grant_type", "refresh_token"},
                                                    {"refresh_token", refresh},
                                                    {"client_id", "web"}});
    ASSERT_TRUE(t);
    EXPECT_EQ(t->status, 200);
    EXPECT_EQ(server.stop(), 0);
  }
  // Both server objects are out of scope here, so the directories are no longer in use.
  std::filesystem::remove_all(data);
  std::filesystem::remove_all(dist);
}
