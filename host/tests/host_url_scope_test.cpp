#include <gtest/gtest.h>

#include "http/url_scope.h"

using corvane::http::UrlScope;

TEST(UrlScope, AllowsAnyPathOnTheServersHttpsOrigin) {
  const UrlScope scope("https://mail.example.com:8443");
  const struct {
    const char* url;
    const char* normalised;
  } cases[] = {
      {"https://mail.example.com:8443/", "https://mail.example.com:8443/"},
      {"https://mail.example.com:8443/jmap/api?x=1", "https://mail.example.com:8443/jmap/api?x=1"},
      {"https://MAIL.Example.COM:8443/a", "https://MAIL.Example.COM:8443/a"},
      {"HTTPS://mail.example.com:8443/a", "https://mail.example.com:8443/a"},
      {"https://mail.example.com:8443", "https://mail.example.com:8443/"},
      // A percent-encoded host is decoded before it is compared and requested.
      {"https://mail%2eexample.com:8443/", "https://mail.example.com:8443/"},
  };
  for (const auto& c : cases) {
    const auto allowed = scope.allow(c.url);
    ASSERT_TRUE(allowed.has_value()) << c.url;
    EXPECT_EQ(*allowed, c.normalised) << c.url;
  }
}

TEST(UrlScope, DefaultPortMatchesOnlyThe443Origin) {
  const UrlScope scope("https://example.com");
  EXPECT_TRUE(scope.allow("https://example.com/x").has_value());
  EXPECT_TRUE(scope.allow("https://example.com:443/x").has_value());
  EXPECT_FALSE(scope.allow("https://example.com:8443/x").has_value());
}

TEST(UrlScope, RefusesEveryOtherOrigin) {
  const UrlScope scope("https://mail.example.com:8443");
  const char* hostile[] = {
      "http://mail.example.com:8443/",                    // plain http
      "ws://mail.example.com:8443/",                      // other scheme
      "file:///etc/passwd",                               // local file
      "ftp://mail.example.com:8443/",                     //
      "https://other.example.com:8443/",                  // other host
      "https://example.com:8443/",                        // parent domain
      "https://mail.example.com.evil.net:8443/",          // look-alike suffix
      "https://mail.example.com.:8443/",                  // trailing dot
      "https://evilmail.example.com:8443/",               // look-alike prefix
      "https://mail.example.co:8443/",                    //
      "https://mail.example.com:8444/",                   // other port
      "https://mail.example.com/",                        // default port
      "https://mail.example.com:8443@evil.net/",          // user-info trick
      "https://mail.example.com@evil.net:8443/",          //
      "https://user:pw@mail.example.com:8443/",           // credentials in the URL
      "https://mail.example.com:8443\\@evil.net/",        // backslash trick
      "https://evil.net/https://mail.example.com:8443/",  // the origin inside the path
      "https://evil.net?https://mail.example.com:8443",   // or the query
      "https://m\xc3\xa0il.example.com:8443/",            // IDN look-alike (UTF-8)
      "https://xn--mil-cla.example.com:8443/",            // the same in punycode
      "https://\xd0\xbc"
      "ail.example.com:8443/",                       // Cyrillic letter
      "https://mail.example.com%00.evil.net:8443/",  // NUL in host
      " https://mail.example.com:8443/",             // leading space
      "https://mail.example.com:8443 /",             // space
      "//mail.example.com:8443/",                    // scheme-relative
      "/jmap/api",                                   // relative
      "mail.example.com:8443/",                      // no scheme
      "",                                            //
      "https://[::1]:8443/",                         // other address
      "https://127.0.0.1:8443/",                     //
  };
  for (const char* url : hostile) {
    std::string reason;
    EXPECT_FALSE(scope.allow(url, &reason).has_value()) << url;
    EXPECT_FALSE(reason.empty()) << url;
  }
}

TEST(UrlScope, ChecksALoopbackServerTheSameWay) {
  const UrlScope scope("https://127.0.0.1:8443");
  EXPECT_TRUE(scope.allow("https://127.0.0.1:8443/.well-known/jmap").has_value());
  EXPECT_FALSE(scope.allow("https://localhost:8443/").has_value());
  EXPECT_FALSE(scope.allow("https://127.0.0.2:8443/").has_value());
  EXPECT_FALSE(scope.allow("https://127.0.0.1:8443.evil.net/").has_value());
  EXPECT_FALSE(scope.allow("http://127.0.0.1:8443/").has_value());
}

TEST(UrlScope, RejectsABaseThatIsNotHttps) {
  EXPECT_THROW(UrlScope("http://example.com"), std::invalid_argument);
  EXPECT_THROW(UrlScope("example.com"), std::invalid_argument);
  EXPECT_THROW(UrlScope("https://user@example.com"), std::invalid_argument);
}
