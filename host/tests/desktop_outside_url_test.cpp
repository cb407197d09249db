#include <gtest/gtest.h>

#include "desktop/outside_url.h"

using corvane::desktop::has_outside_scheme;
using corvane::desktop::outside_url;

namespace {

struct Allowed {
  const char* url;
  const char* launched;
};

TEST(OutsideUrl, OpensWebAndMailAddresses) {
  const Allowed cases[] = {
      {"https://example.com/", "https://example.com/"},
      {"https://example.com", "https://example.com/"},
      {"http://example.com/a?b=c#d", "http://example.com/a?b=c#d"},
      {"HTTPS://Example.COM/Path", "https://Example.COM/Path"},
      {"https://example.com:8443/x", "https://example.com:8443/x"},
      {"https://[2001:db8::1]/", "https://[2001:db8::1]/"},
      {"https://example.com/%20space", "https://example.com/%20space"},
      {"mailto:someone@example.test", "mailto:someone@example.test"},
      {"MAILTO:someone@example.test?subject=Hi%20there",
       "mailto:someone@example.test?subject=Hi%20there"},
      {"mailto:?subject=no%20recipient", "mailto:?subject=no%20recipient"},
  };
  for (const auto& c : cases) {
    std::string why;
    const auto launched = outside_url(c.url, &why);
    ASSERT_TRUE(launched.has_value()) << c.url << ": " << why;
    EXPECT_EQ(*launched, c.launched) << c.url;
    EXPECT_TRUE(has_outside_scheme(c.url)) << c.url;
  }
}

TEST(OutsideUrl, RefusesEveryOtherAddress) {
  const char* const cases[] = {
      "",
      "example.com",
      "//example.com/",
      "file:///etc/passwd",
      "javascript:alert(1)",
      "JavaScript:alert(1)",
      "data:text/html,<script>alert(1)</script>",
      "blob:app://localhost/1234",
      "app://localhost/index.html",
      "about:blank",
      "ftp://example.com/",
      "smb://server/share",
      "ssh://example.com",
      "x-scheme-handler://whatever",
      "vbscript:msgbox",
      "https:example.com",
      "https:/example.com",
      "https://",
      "https:///path",
      "https://user@example.com/",
      "https://user:secret@example.com/",
      "https://example.com/a b",
      "https://example.com/\n",
      "https://example.com/\x7f",
      "https://exämple.com/",
      " https://example.com/",
      "mailto:a@b.test\r\nBcc: c@d.test",
      "mailto://example.com",
  };
  for (const char* url : cases) {
    std::string why;
    EXPECT_FALSE(outside_url(url, &why).has_value()) << url;
    EXPECT_FALSE(why.empty()) << url;
  }
  EXPECT_FALSE(outside_url("https://example.com/" + std::string(9000, 'a')).has_value());
}

TEST(OutsideUrl, HandsOutOnlyWebAndMailNavigations) {
  EXPECT_TRUE(has_outside_scheme("https://example.com/"));
  EXPECT_TRUE(has_outside_scheme("mailto:x@y.test"));
  EXPECT_FALSE(has_outside_scheme("file:///etc/passwd"));
  EXPECT_FALSE(has_outside_scheme("javascript:alert(1)"));
  EXPECT_FALSE(has_outside_scheme("httpsx://example.com"));
  EXPECT_FALSE(has_outside_scheme("about:blank"));
}

}  // namespace
