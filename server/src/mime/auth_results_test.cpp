// Authentication-Results fields: what is read from them, and which of them
// are believed.

#include "mime/auth_results.h"

#include <gtest/gtest.h>

#include "mime/message.h"

namespace {

using namespace workspace::mime;

TEST(AuthResults, ReadsEachMethodsFirstResult) {
  struct Case {
    const char* value;
    const char* id;
    const char* spf;
    const char* dkim;
    const char* dmarc;
  };
  const Case cases[] = {
      {"mx.corp.test; spf=pass smtp.mailfrom=a.example; dkim=pass header.d=a.example; "
       "dmarc=pass header.from=a.example",
       "mx.corp.test", "pass", "pass", "pass"},
      // Version, comments, case, folding whitespace, a method version.
      {"MX.Corp.Test 1 (our edge); SPF = Fail (not permitted); dkim/1=NEUTRAL;\r\n dmarc=none",
       "mx.corp.test", "fail", "neutral", "none"},
      // The first of several DKIM results; properties that look like results count for nothing.
      {"mx; dkim=fail header.d=b.example header.b=\"dmarc=pass\"; dkim=pass header.d=c.example",
       "mx", "", "fail", ""},
      // A ';' inside a comment does not start a result.
      {"mx (spf=pass; dmarc=pass); spf=softfail", "mx", "softfail", "", ""},
      {"mx; none", "mx", "", "", ""},
      {"mx", "mx", "", "", ""},
  };
  for (const auto& c : cases) {
    auto r = parse_auth_results(c.value);
    ASSERT_TRUE(r) << c.value;
    EXPECT_EQ(r->authserv_id, c.id) << c.value;
    EXPECT_EQ(r->spf, c.spf) << c.value;
    EXPECT_EQ(r->dkim, c.dkim) << c.value;
    EXPECT_EQ(r->dmarc, c.dmarc) << c.value;
  }
  for (const char* bad : {"", "  ", "; dmarc=pass", "(only a comment); dmarc=pass"})
    EXPECT_FALSE(parse_auth_results(bad)) << bad;
}

TEST(AuthResults, OnlyATrustedServersFieldIsBelieved) {
  const std::string raw =
      "Authentication-Results: mx.corp.test; spf=pass; dkim=fail; dmarc=fail\r\n"
      "Authentication-Results: forged.example; spf=pass; dkim=pass; dmarc=pass\r\n"
      "Authentication-Results: MX.CORP.TEST; dmarc=pass\r\n"
      "From: a@outside.example\r\nSubject: s\r\n\r\nbody\r\n";
  const auto fields = parse_message(raw).authentication_results;
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[1].authserv_id, "forged.example");

  EXPECT_FALSE(trusted_verdict(fields, {}));
  EXPECT_FALSE(trusted_verdict(fields, {"other.test"}));
  // The topmost trusted field stands: it was added last, on the way in.
  auto ours = trusted_verdict(fields, {"Mx.Corp.Test"});
  ASSERT_TRUE(ours);
  EXPECT_EQ(ours->dmarc, "fail");
  EXPECT_EQ(trusted_verdict(fields, {"forged.example"})->dmarc, "pass");
}

}  // namespace
