// The bearer token is looked up once per request: a second check in the same
// request gets the first answer, and the next request (on the same
// keep-alive connection) looks it up afresh.

#include <gtest/gtest.h>

#include "auth/access_tokens.h"
#include "auth/auth.h"
#include "base/json.h"
#include "test_server.h"

using namespace workspace;
using namespace workspace::testing;
using nlohmann::json;

namespace {

// Checks the caller, revokes every token of the caller, checks again.
RouteRegistrar check_twice_routes({
    .name = "test-check-twice",
    .install =
        [](Router& router, App& app) {
          router.Post("/test/check-twice",
                      [&app](const httplib::Request& req, httplib::Response& res) {
                        auto first = require_auth(req, res, app);
                        if (!first) return;
                        access_tokens::revoke_user(app, first->user.id);
                        auto second = authenticate(req, app);
                        send_json(res, Json{{"second", second ? second->user.id : ""}});
                      });
        },
});

TEST(RequestAuth, OneLookupPerRequestAndAFreshOneForTheNext) {
  TestServer s;
  User u = s.add_user("ann");
  json t = sign_in(s, "ann@corp.test", "correct horse");
  ASSERT_TRUE(t.contains("access_token")) << t.dump();
  httplib::Headers bearer{{"Authorization", "Bearer " + t["access_token"].get<std::string>()}};

  auto client = s.client();
  client->set_keep_alive(true);
  // A body over the anonymous limit: admission checks the token before the
  // body is read, and the handler checks it again.
  std::string body = json{{"pad", std::string(100 * 1024, 'x')}}.dump();
  auto res = client->Post("/test/check-twice", bearer, body, "application/json");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(json::parse(res->body)["second"], u.id);

  // The token was revoked during that request: the next one is refused.
  res = client->Post("/test/check-twice", bearer, "{}", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 401);
}

TEST(RequestAuth, OutsideARequestEveryCheckLooksUp) {
  TestServer s;
  User u = s.add_user("ann");
  std::string token = access_tokens::issue(s.app(), u.id, "web", "openid", "family-1");
  httplib::Request req;
  req.headers.emplace("Authorization", "Bearer " + token);
  auto found = authenticate(req, s.app());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->user.id, u.id);
  EXPECT_EQ(found->client_id, "web");
  EXPECT_TRUE(access_tokens::revoke(s.app(), token));
  EXPECT_FALSE(authenticate(req, s.app()));
  EXPECT_FALSE(access_tokens::revoke(s.app(), token));
}

}  // namespace
