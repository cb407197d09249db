// Sign-up and password reset over real HTTP; codes are read from the outbox.

#include <gtest/gtest.h>

#include "test_server.h"

using namespace workspace;
using namespace workspace::testing;
using nlohmann::json;

// Compares the whole array, so any further domain in the list fails the test, not just a missing
// join.test.
TEST(Signup, OffersOnlySignupDomains) {
  TestServer s;
  auto res = s.client()->Get("/signup/domains");
  ASSERT_TRUE(res);
  EXPECT_EQ(json::parse(res->body)["domains"], json::array({"join.test"}));
}

// An unusable address is still a successful query: the status is 200 and the reason tells the
// cases apart. Only a body that is not a JSON object gives 400.
TEST(Signup, AvailabilityReasons) {
  TestServer s;
  User taken = s.app().create_user(s.app().users().domain("join.test")->tenant_id,
                                   "taken@join.test", "", "password1", false);
  // The alias belongs to an existing account and must block sign-up just as a main address does.
  s.app().users().add_alias(taken.id, "nick@join.test");
  struct Case {
    const char* address;
    const char* reason;
  };
  // The second row is trimmed and matched without regard to case, so it counts as "ok"; NICK
  // likewise finds the lower-case alias. corp.test is a real domain of the test server but not
  // open to sign-up, so it is "invalid" like an unknown one.
  for (Case c : {Case{"fresh.name@join.test", "ok"}, Case{"  Fresh-Name@JOIN.test ", "ok"},
                 Case{"taken@join.test", "taken"}, Case{"NICK@join.test", "taken"},
                 Case{"postmaster@join.test", "reserved"}, Case{"admin@join.test", "reserved"},
                 Case{"ab@join.test", "invalid"}, Case{"under_score@join.test", "invalid"},
                 Case{".dot@join.test", "invalid"}, Case{"someone@corp.test", "invalid"},
                 Case{"someone@elsewhere.test", "invalid"}, Case{"no-at-sign", "invalid"},
                 Case{"", "invalid"}}) {
    SCOPED_TRACE(c.address);
    auto [status, body] = s.post_json("/signup/available", {{"address", c.address}});
    EXPECT_EQ(status, 200);
    EXPECT_EQ(body["reason"], c.reason);
  }
  auto [status, body] = s.post_json("/signup/available", json::array());
  EXPECT_EQ(status, 400);
  EXPECT_TRUE(body.contains("detail"));
}

// Walks begin, verify and sign-in, then tries the same code again. The code is sent to the
// recovery address, since the new mailbox does not exist yet.
TEST(Signup, HappyPathCreatesAnAccountThatCanSignIn) {
  TestServer s;
  auto [b, _] = s.post_json(
      "/signup/begin", {{"address", "newbie@join.test"}, {"recoveryEmail", "me@outside.test"}});
  ASSERT_EQ(b, 200);
  auto code = s.latest_code("me@outside.test");
  ASSERT_TRUE(code);
  auto [v, body] = s.post_json(
      "/signup/verify",
      {{"address", "newbie@join.test"}, {"code", *code}, {"password", "a long password"}});
  ASSERT_EQ(v, 200) << body.dump();
  auto user = s.app().users().by_email("newbie@join.test");
  ASSERT_TRUE(user);
  EXPECT_EQ(user->recovery_email, "me@outside.test");
  // Accounts made by sign-up must never start as administrators.
  EXPECT_FALSE(user->is_admin);
  json t = sign_in(s, "newbie@join.test", "a long password");
  EXPECT_FALSE(t.is_null());
  // The address is now taken, and the code cannot be used again.
  EXPECT_EQ(s.post_json("/signup/available", {{"address", "newbie@join.test"}}).second["reason"],
            "taken");
  EXPECT_NE(s.post_json("/signup/verify", {{"address", "newbie@join.test"},
                                           {"code", *code},
                                           {"password", "a long password"}})
                .first,
            200);
}

// Each block uses an address of its own, so attempts and expiry in one do not affect the next. All
// share one recovery address, so the newest code must be read right after its begin.
TEST(Signup, Refusals) {
  TestServer s;
  s.app().create_user(s.app().users().domain("join.test")->tenant_id, "taken@join.test", "",
                      "password1", false);
  // begin refuses unusable addresses.
  for (const char* address : {"taken@join.test", "abuse@join.test", "x@join.test"}) {
    SCOPED_TRACE(address);
    auto [status, body] =
        s.post_json("/signup/begin", {{"address", address}, {"recoveryEmail", "me@outside.test"}});
    EXPECT_GE(status, 400);
    EXPECT_TRUE(body.contains("detail"));
  }
  // A refused begin must not send a code.
  EXPECT_EQ(s.outbox_count(), 0u);

  auto begin = [&](const char* address) {
    return s
        .post_json("/signup/begin", {{"address", address}, {"recoveryEmail", "me@outside.test"}})
        .first;
  };
  auto verify = [&](const char* address, const std::string& code, const char* password) {
    return s.post_json("/signup/verify",
                       {{"address", address}, {"code", code}, {"password", password}});
  };

  // Wrong code, then the right one still works (attempts left).
  ASSERT_EQ(begin("wrongcode@join.test"), 200);
  std::string code = *s.latest_code("me@outside.test");
  // Picks a code that surely differs: if the real one happens to be "000000", "111111" is used
  // instead.
  std::string wrong = code == "000000" ? "111111" : "000000";
  EXPECT_EQ(verify("wrongcode@join.test", wrong, "password123").first, 400);
  // The code is right but the password is too short. The next line succeeds with the same code, so
  // this refusal must not use it up.
  EXPECT_EQ(verify("wrongcode@join.test", code, "short").first, 400);  // password too short
  EXPECT_EQ(verify("wrongcode@join.test", code, "password123").first, 200);

  // Too many wrong attempts burn the code.
  ASSERT_EQ(begin("attempts@join.test"), 200);
  code = *s.latest_code("me@outside.test");
  wrong = code == "000000" ? "111111" : "000000";
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(verify("attempts@join.test", wrong, "password123").first, 400);
  // After five wrong attempts even the right code is refused.
  EXPECT_EQ(verify("attempts@join.test", code, "password123").first, 400);

  // Expired code.
  ASSERT_EQ(begin("expired@join.test"), 200);
  code = *s.latest_code("me@outside.test");
  // 601 seconds, one past the ten-minute life of a code, on the test's clock and so without
  // waiting.
  s.clock().advance(10 * 60 + 1);
  auto [status, body] = verify("expired@join.test", code, "password123");
  EXPECT_EQ(status, 400);
  EXPECT_TRUE(body.contains("detail"));

  // A resend replaces the earlier code.
  ASSERT_EQ(begin("resend@join.test"), 200);
  std::string first = *s.latest_code("me@outside.test");
  ASSERT_EQ(begin("resend@join.test"), 200);
  std::string second = *s.latest_code("me@outside.test");
  // Two random codes can be equal by chance, and then the first would rightly be accepted; the
  // check is skipped in that case.
  if (first != second) {
    EXPECT_EQ(verify("resend@join.test", first, "password123").first, 400);
  }
  EXPECT_EQ(verify("resend@join.test", second, "password123").first, 200);
}

// Covers the whole reset: equal answers for known and unknown addresses, refused codes, the new
// password, and the end of the older session.
TEST(Reset, AnswersAlikeAndSetsANewPassword) {
  TestServer s;
  s.add_user("ann", "old password", false, "ann@home.test");
  json session = sign_in(s, "ann@corp.test", "old password");
  ASSERT_FALSE(session.is_null());

  auto known = s.post_json("/reset/request", {{"address", "ann@corp.test"}});
  auto unknown = s.post_json("/reset/request", {{"address", "ghost@corp.test"}});
  EXPECT_EQ(known.first, 200);
  // Compares status and body together, so the answer does not reveal whether an account exists.
  EXPECT_EQ(known, unknown);
  // Only the known address led to a mail; this is the one difference between the two requests.
  EXPECT_EQ(s.outbox_count(), 1u);
  auto code = s.latest_code("ann@home.test");
  ASSERT_TRUE(code);

  std::string wrong = *code == "000000" ? "111111" : "000000";
  EXPECT_EQ(
      s.post_json("/reset/verify",
                  {{"address", "ann@corp.test"}, {"code", wrong}, {"password", "new password"}})
          .first,
      400);
  // The code is valid but was issued for Ann, so it must not work for another address.
  EXPECT_EQ(
      s.post_json("/reset/verify",
                  {{"address", "ghost@corp.test"}, {"code", *code}, {"password", "new password"}})
          .first,
      400);
  // The earlier wrong guess has not burned the code, and the address matches in upper case.
  auto [status, body] =
      s.post_json("/reset/verify",
                  {{"address", "ANN@corp.test"}, {"code", *code}, {"password", "new password"}});
  ASSERT_EQ(status, 200) << body.dump();

  EXPECT_TRUE(sign_in(s, "ann@corp.test", "old password").is_null());
  EXPECT_FALSE(sign_in(s, "ann@corp.test", "new password").is_null());
  // The earlier session ended with the password change.
  auto [rs, _] = token_request(s, {{"grant_type", "refresh_token"},
                                   {"refresh_token", session["refresh_token"]},
                                   {"client_id", "web"}});
  EXPECT_EQ(rs, 400);
}
