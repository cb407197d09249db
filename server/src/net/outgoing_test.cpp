#include "net/outgoing.h"

#include <gtest/gtest.h>

namespace workspace::net {
namespace {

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
                              "2001::1",
                              "100::1",
                              "not an address",
                              "",
                              "127.0.0.1 ",
                              "1.2.3"};
  for (const char* ip : not_public) EXPECT_FALSE(is_public_address(ip)) << ip;
  const char* is_public[] = {"8.8.8.8",        "1.1.1.1",        "2606:4700:4700::1111",
                             "2a00:1450::1",   "::ffff:8.8.8.8", "64:ff9b::808:808",
                             "2002:808:808::1"};
  for (const char* ip : is_public) EXPECT_TRUE(is_public_address(ip)) << ip;
}

TEST(Outgoing, LoopbackNamesAndLiteralsAreNeverTargets) {
  // Nothing here is contacted: reserved names are not even looked up, and
  // literals are judged as they are.
  for (const char* host : {"localhost", "127.0.0.1", "::1", "::ffff:127.0.0.1", "printer.local",
                           "db.internal", "x.test", "2002:7f00:1::"})
    EXPECT_FALSE(public_address_of(host).has_value()) << host;
  EXPECT_TRUE(is_reserved_name("intranet"));
  EXPECT_FALSE(is_reserved_name("lists.example.org"));
}

}  // namespace
}  // namespace workspace::net
