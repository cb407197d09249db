/*
 * Pins down which hosts the server may connect to, as tables of spellings run through the
 * functions of the header. The first test judges bare addresses, the second adds names that must
 * be refused, and the third follows a host from its classification to the address that would be
 * connected to. Ordinary public names go only to the string checks, not to public_address_of, so
 * the tests need no working DNS.
 */
#include "net/outgoing.h"

#include <gtest/gtest.h>

namespace workspace::net {
namespace {

// Hex groups hide the dotted address: in 2002:7f00:1:: the groups 7f00 and 0001 are the bytes 127,
// 0, 0, 1, and a9fe:a9fe is 169.254.169.254. The last entries show that input which is not a
// complete address counts as not public, such as one with a trailing space or with only three
// parts.
TEST(Outgoing, OnlyPublicAddressesInEverySpelling) {
  const char* not_public[] = {"127.0.0.1",
                              "127.1.2.3",
                              "10.0.0.1",
                              "172.16.5.4",
                              "192.168.1.1",
                              "169.254.169.254",
                              "100.64.0.1",
                              "0.0.0.0",
                              "224.0.0.1",
                              "255.255.255.255",
                              "198.18.0.1",
                              "192.0.2.1",
                              "::",
                              "::1",
                              "fe80::1",
                              "fc00::1",
                              "fd12:3456::1",
                              "ff02::1",
                              "2001:db8::1",
                              "fec0::1",
                              "feff::1",  // site-local
                              "::ffff:127.0.0.1",
                              "::ffff:10.0.0.1",  // IPv4-mapped
                              "::127.0.0.1",
                              "::10.1.2.3",
                              "::a9fe:a9fe",  // IPv4-compatible
                              "2002:7f00:1::",
                              "2002:c0a8:101::1",  // 6to4 of loopback and 192.168.1.1
                              "64:ff9b::7f00:1",
                              "64:ff9b::a00:1",  // NAT64 of loopback and 10.0.0.1
                              "64:ff9b:1::8.8.8.8",
                              "64:ff9b:1:abcd::1",  // local-use NAT64
                              "::ffff:0:127.0.0.1",
                              "::ffff:0:a9fe:a9fe",
                              "::ffff:0:10.0.0.1",  // IPv4-translated
                              "2001::1",
                              "100::1",
                              "not an address",
                              "",
                              "127.0.0.1 ",
                              "1.2.3"};
  for (const char* ip : not_public) EXPECT_FALSE(is_public_address(ip)) << ip;
  // The carrier forms must pass when the address inside is public: 808:808 is 8.8.8.8. A filter
  // that refused these prefixes outright would satisfy the table above and fail here.
  const char* is_public[] = {"8.8.8.8",         "1.1.1.1",         "2606:4700:4700::1111",
                             "2a00:1450::1",    "::ffff:8.8.8.8",  "64:ff9b::808:808",
                             "2002:808:808::1", "::ffff:0:8.8.8.8"};
  for (const char* ip : is_public) EXPECT_TRUE(is_public_address(ip)) << ip;
}

TEST(Outgoing, LoopbackNamesAndLiteralsAreNeverTargets) {
  // Nothing here is contacted: reserved names are not even looked up, and
  // literals are judged as they are.
  for (const char* host : {"localhost", "127.0.0.1", "::1", "::ffff:127.0.0.1", "printer.local",
                           "db.internal", "x.test", "2002:7f00:1::"})
    EXPECT_FALSE(public_address_of(host).has_value()) << host;
  // A single label without a dot counts as reserved, an ordinary dotted name does not.
  EXPECT_TRUE(is_reserved_name("intranet"));
  EXPECT_FALSE(is_reserved_name("lists.example.org"));
}

// A short spelling lets the last number fill the remaining bytes: in 8.8.2056 it covers two, and
// 2056 = 8 * 256 + 8 gives 8.8.8.8. Likewise 2130706433 is 127 * 16777216 + 1, which is 127.0.0.1.
TEST(Outgoing, LiteralsAreJudgedByTheAddressTheyCarryNotAsNames) {
  struct Case {
    const char* host;
    const char* connects_to;  // nullptr: refused
  };
  const Case cases[] = {
      // Public IPv6 literals are addresses, not single-label names.
      {"2606:4700:4700::1111", "2606:4700:4700::1111"},
      {"[2a00:1450::1]", "2a00:1450::1"},
      {"::ffff:8.8.8.8", "::ffff:8.8.8.8"},
      {"::ffff:0:8.8.8.8", "::ffff:0:808:808"},
      {"64:ff9b::8.8.8.8", "64:ff9b::808:808"},
      // Every form that carries a local IPv4 address is that address.
      {"::ffff:0:127.0.0.1", nullptr},
      {"::ffff:0:7f00:1", nullptr},
      {"[::ffff:0:169.254.169.254]", nullptr},
      {"::ffff:127.0.0.1", nullptr},
      {"64:ff9b::10.0.0.1", nullptr},
      {"64:ff9b:1::8.8.8.8", nullptr},
      {"2002:a9fe:a9fe::1", nullptr},
      {"::127.0.0.1", nullptr},
      // Short and numeric IPv4 spellings the resolver accepts.
      {"127.1", nullptr},
      {"0x7f.0.0.1", nullptr},
      {"2130706433", nullptr},
      {"017700000001", nullptr},
      {"8.8.2056", "8.8.8.8"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(is_ip_literal(c.host)) << c.host;
    EXPECT_FALSE(is_reserved_name(c.host)) << c.host;
    auto target = public_address_of(c.host);
    if (c.connects_to) {
      // ASSERT leaves the test on failure because the next line dereferences the optional; the
      // EXPECT checks let the remaining cases run.
      ASSERT_TRUE(target.has_value()) << c.host;
      EXPECT_EQ(*target, c.connects_to) << c.host;
    } else {
      EXPECT_FALSE(target.has_value()) << c.host << " -> " << target.value_or("");
    }
  }
  // Leading digits or brackets alone do not make a literal: 8.8.8.8.example.org and [example.org]
  // are still names.
  for (const char* name : {"mail", "example.org", "8.8.8.8.example.org", "[example.org]", ""})
    EXPECT_FALSE(is_ip_literal(name)) << name;
}

}  // namespace
}  // namespace workspace::net
