// Sign-in over real HTTP: PKCE authorization, code exchange, refresh
// rotation, second factor, throttling, revocation.

#include <gtest/gtest.h>

#include <regex>

#include "auth/auth.h"
#include "base/json.h"
#include "oauth/totp.h"
#include "test_server.h"

using namespace workspace;
using namespace workspace::testing;
using nlohmann::json;

namespace {

// Gives 0 when no HTTP response arrived, which matches no status the tests expect, so a transport
// failure shows up as a failed check.
int get_with_token(TestServer& s, const std::string& path, const std::string& token) {
  auto res = s.client()->Get(path.c_str(), {{"Authorization", "Bearer " + token}});
  return res ? res->status : 0;
}

// An endpoint that needs a bearer token: installed by these tests' own module.
RouteRegistrar whoami_routes({
    .name = "test-whoami",
    .install =
        [](Router& router, App& app) {
          router.Get("/test/whoami", [&app](const httplib::Request& req, httplib::Response& res) {
            // On refusal the handler adds nothing, so the 401 and its JSON body seen by the tests
            // come from require_auth() itself.
            auto auth = require_auth(req, res, app);
            if (!auth) return;
            send_json(res, Json{{"id", auth->user.id}, {"email", auth->user.email}});
          });
        },
});

bool mentions_second_factor(const std::string& text) {
  static const std::regex re("second factor|otp|2fa", std::regex::icase);
  return std::regex_search(text, re);
}

}  // namespace

// Follows one sign-in from authorization through code exchange to use of the access token and its
// expiry.
TEST(OAuth, FullPkceFlowIssuesWorkingTokens) {
  TestServer s;
  User u = s.add_user("ann");
  Pkce pkce = make_pkce();
  auto a = authorize(s, "ANN@corp.test", "correct horse", "", pkce, "", "xyz-state");
  ASSERT_EQ(a.status, 302);
  EXPECT_EQ(a.state, "xyz-state");
  ASSERT_FALSE(a.code.empty());

  auto [status, t] = token_request(s, {{"grant_type", "authorization_code"},
                                       {"code", a.code},
                                       {"client_id", "web"},
                                       {"redirect_uri", s.redirect_uri()},
                                       {"code_verifier", pkce.verifier}});
  ASSERT_EQ(status, 200) << t.dump();
  for (const char* member : {"access_token", "refresh_token", "expires_in", "id_token"}) {
    EXPECT_TRUE(t.contains(member)) << member;
  }
  // The lifetime is 60 seconds, so moving the server's clock by 61 at the end of the test lands
  // just past expiry without any real waiting.
  EXPECT_EQ(t["expires_in"], 60);
  json claims = jwt_payload(t["id_token"]);
  EXPECT_EQ(claims["sub"], u.id);
  EXPECT_EQ(claims["email"], "ann@corp.test");
  EXPECT_EQ(claims["name"], "ann");
  EXPECT_EQ(claims["nonce"], "n0nce");

  EXPECT_EQ(get_with_token(s, "/test/whoami", t["access_token"]), 200);
  EXPECT_EQ(get_with_token(s, "/test/whoami", "not-a-token"), 401);
  auto res = s.client()->Get("/test/whoami");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 401);
  EXPECT_TRUE(json::parse(res->body).contains("detail"));

  // The access token stops working when it expires.
  s.clock().advance(61);
  EXPECT_EQ(get_with_token(s, "/test/whoami", t["access_token"]), 401);
}

// Each case gets exactly one value of the exchange wrong and leaves the others right, so a refusal
// can be put down to that value.
TEST(OAuth, CodeExchangeRefusals) {
  TestServer s;
  s.add_user("ann");
  struct Case {
    const char* name;
    bool wrong_verifier;
    bool wrong_redirect;
    bool wrong_client;
  };
  for (Case c : {Case{"verifier mismatch", true, false, false},
                 Case{"redirect mismatch", false, true, false},
                 Case{"unknown client", false, false, true}}) {
    SCOPED_TRACE(c.name);
    // Every case gets its own verifier and code, so a code used up by an earlier case cannot be
    // the cause of the refusal.
    Pkce pkce = make_pkce();
    auto a = authorize(s, "ann@corp.test", "correct horse", "", pkce);
    ASSERT_FALSE(a.code.empty());
    auto [status, body] = token_request(
        s, {{"grant_type", "authorization_code"},
            {"code", a.code},
            {"client_id", c.wrong_client ? "other" : "web"},
            {"redirect_uri", c.wrong_redirect ? s.base() + "/elsewhere" : s.redirect_uri()},
            {"code_verifier", c.wrong_verifier ? make_pkce().verifier : pkce.verifier}});
    // The exact status is left open; what counts is an error with a detail text and no token in
    // the body.
    EXPECT_GE(status, 400);
    EXPECT_TRUE(body.contains("detail"));
    EXPECT_FALSE(body.contains("access_token"));
  }
}

// Sends the identical exchange twice. The second attempt must fail and also end the access and
// refresh tokens that the first one issued.
TEST(OAuth, ReplayedCodeFailsAndRevokesItsTokens) {
  TestServer s;
  s.add_user("ann");
  Pkce pkce = make_pkce();
  auto a = authorize(s, "ann@corp.test", "correct horse", "", pkce);
  httplib::Params form = {{"grant_type", "authorization_code"},
                          {"code", a.code},
                          {"client_id", "web"},
                          {"redirect_uri", s.redirect_uri()},
                          {"code_verifier", pkce.verifier}};
  auto [first, tokens] = token_request(s, form);
  // Without a first success, the refusals below would prove nothing about replay.
  ASSERT_EQ(first, 200);
  auto [second, body] = token_request(s, form);
  EXPECT_EQ(second, 400);
  EXPECT_EQ(get_with_token(s, "/test/whoami", tokens["access_token"]), 401);
  auto [refresh_status, _] = token_request(s, {{"grant_type", "refresh_token"},
                                               {"refresh_token", tokens["refresh_token"]},
                                               {"client_id", "web"}});
  EXPECT_EQ(refresh_status, 400);
}

TEST(OAuth, AuthorizeRefusesForeignRedirectAndPlainChallenge) {
  TestServer s;
  s.add_user("ann");
  auto foreign = authorize(s, "ann@corp.test", "correct horse", "", make_pkce(),
                           "https://evil.example/auth/callback");
  // An unknown redirect address gets a direct 400, not a 302, so neither a code nor an error is
  // sent on to it.
  EXPECT_EQ(foreign.status, 400);
  EXPECT_TRUE(foreign.code.empty());

  Pkce bad = make_pkce();
  // An S256 challenge is a SHA-256 hash in base64url, 43 characters long, so these five characters
  // cannot be one.
  bad.challenge = "short";
  auto plain = authorize(s, "ann@corp.test", "correct horse", "", bad);
  // Here the redirect address is valid, so the error travels back to the client in the redirect
  // instead of as a 4xx status.
  EXPECT_EQ(plain.status, 302);
  EXPECT_TRUE(plain.code.empty());
  EXPECT_EQ(plain.error, "invalid_request");
}

// The first refresh turns t1 into t2. Presenting t1 again is refused and also ends t2, although t2
// itself was used properly.
TEST(OAuth, RefreshRotatesAndReuseEndsTheFamily) {
  TestServer s;
  s.add_user("ann");
  json t1 = sign_in(s, "ann@corp.test", "correct horse");
  ASSERT_FALSE(t1.is_null());
  auto refresh = [&](const std::string& rt) {
    return token_request(s, {{"grant_type", "refresh_token"},
                             {"refresh_token", rt},
                             {"client_id", "web"},
                             {"scope", "openid email profile"}});
  };
  auto [s2, t2] = refresh(t1["refresh_token"]);
  ASSERT_EQ(s2, 200) << t2.dump();
  EXPECT_NE(t2["refresh_token"], t1["refresh_token"]);
  EXPECT_EQ(jwt_payload(t2["id_token"])["email"], "ann@corp.test");
  EXPECT_EQ(get_with_token(s, "/test/whoami", t2["access_token"]), 200);

  // The old token comes back: the whole family ends, including the newest.
  auto [s3, t3] = refresh(t1["refresh_token"]);
  EXPECT_EQ(s3, 400);
  EXPECT_TRUE(t3.contains("detail"));
  // This refresh token has not been presented before, so its refusal can come only from the family
  // having ended, not from its own reuse.
  auto [s4, t4] = refresh(t2["refresh_token"]);
  EXPECT_EQ(s4, 400);
  EXPECT_EQ(get_with_token(s, "/test/whoami", t2["access_token"]), 401);
}

TEST(OAuth, RevokeEndsTheSession) {
  TestServer s;
  s.add_user("ann");
  json t = sign_in(s, "ann@corp.test", "correct horse");
  // Just the refresh token is handed in, yet the access token from the same sign-in must stop
  // working too, as the last check shows.
  auto res = s.client()->Post("/oauth/revoke",
                              httplib::Params{{"token", t["refresh_token"].get<std::string>()},
                                              {"token_type_hint", "refresh_token"},
                                              {"client_id", "web"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  auto [status, body] = token_request(s, {{"grant_type", "refresh_token"},
                                          {"refresh_token", t["refresh_token"]},
                                          {"client_id", "web"}});
  EXPECT_EQ(status, 400);
  EXPECT_EQ(get_with_token(s, "/test/whoami", t["access_token"]), 401);
}

TEST(OAuth, WrongPasswordTextDoesNotAskForSecondFactor) {
  TestServer s;
  s.add_user("ann");
  // An existing and an unknown account must give the same kind of answer: 401 with an error text
  // that does not mention a second factor.
  for (const char* user : {"ann@corp.test", "nobody@corp.test"}) {
    auto a = authorize(s, user, "wrong password", "", make_pkce());
    EXPECT_EQ(a.status, 401);
    EXPECT_FALSE(a.error.empty());
    EXPECT_FALSE(mentions_second_factor(a.error)) << a.error;
  }
}

// The second factor is asked for only once the password is right, and both a TOTP code and a
// recovery code work a single time.
TEST(OAuth, TotpAndSingleUseRecoveryCode) {
  TestServer s;
  User u = s.add_user("tom");
  std::string secret = totp::generate_secret();
  // The secret and recovery codes are stored directly through the app, so the test needs no
  // enrolment requests.
  s.app().users().set_totp_secret(u.id, secret);
  s.app().users().set_recovery_codes(u.id, {"abcd-efgh", "ijkl-mnop"});

  auto missing = authorize(s, "tom@corp.test", "correct horse", "", make_pkce());
  EXPECT_EQ(missing.status, 401);
  EXPECT_TRUE(mentions_second_factor(missing.error)) << missing.error;

  std::string good = totp::code_at(secret, s.app().now());
  // Picks a code that differs from the current one: normally 000000, but 111111 if the current
  // code happens to be 000000.
  std::string wrong = good == "000000" ? "111111" : "000000";
  auto bad = authorize(s, "tom@corp.test", "correct horse", wrong, make_pkce());
  EXPECT_EQ(bad.status, 401);
  EXPECT_TRUE(mentions_second_factor(bad.error)) << bad.error;

  EXPECT_FALSE(sign_in(s, "tom@corp.test", "correct horse", good).is_null());
  // The same TOTP code is not accepted twice.
  EXPECT_TRUE(sign_in(s, "tom@corp.test", "correct horse", good).is_null());
  // A wrong password with a right code is still a password failure.
  auto pw = authorize(s, "tom@corp.test", "nope nope", totp::code_at(secret, s.app().now() + 30),
                      make_pkce());
  EXPECT_EQ(pw.status, 401);
  // The error must speak of the password alone, or it would reveal how the second factor fared.
  EXPECT_FALSE(mentions_second_factor(pw.error));

  // The code was stored in lower case, so recovery codes match regardless of case. The lower-case
  // retry below then counts as the same code and is refused, while the other stored code still
  // works.
  json t = sign_in(s, "tom@corp.test", "correct horse", "ABCD-EFGH");
  EXPECT_FALSE(t.is_null());
  EXPECT_TRUE(sign_in(s, "tom@corp.test", "correct horse", "abcd-efgh").is_null());
  EXPECT_FALSE(sign_in(s, "tom@corp.test", "correct horse", "ijkl-mnop").is_null());
}

TEST(OAuth, RepeatedFailuresAreThrottled) {
  TestServer s;
  s.add_user("ann");
  // Five wrong passwords are each answered with a plain 401; the sixth attempt is the first to
  // meet the 429.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(authorize(s, "ann@corp.test", "wrong", "", make_pkce()).status, 401);
  }
  // Even the right password is refused while throttled...
  EXPECT_EQ(authorize(s, "ann@corp.test", "correct horse", "", make_pkce()).status, 429);
  // ...other accounts are not affected...
  s.add_user("ben");
  EXPECT_EQ(authorize(s, "ben@corp.test", "correct horse", "", make_pkce()).status, 302);
  // ...and the window passes.
  s.clock().advance(15 * 60 + 1);
  EXPECT_EQ(authorize(s, "ann@corp.test", "correct horse", "", make_pkce()).status, 302);
}
