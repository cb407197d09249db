/*
 * Checks parse_options through its return value and the fields it fills. The result is an optional
 * error text, so EXPECT_FALSE means the flags were accepted and EXPECT_TRUE that they were
 * refused. The DNS flags are read back from the shared network_options().
 */
#include "base/options.h"

#include <gtest/gtest.h>

#include "base/network_options.h"

using workspace::network_options;
using workspace::parse_options;
using workspace::ServerOptions;

TEST(Options, ReadsFlags) {
  ServerOptions o;
  EXPECT_FALSE(parse_options({"--http-listen", "127.0.0.1:9", "--data", "/tmp/x"}, o));
  EXPECT_EQ(o.http_listen, "127.0.0.1:9");
  EXPECT_EQ(o.data_dir, "/tmp/x");
  // A flag that was not given leaves its default alone.
  EXPECT_EQ(o.database_wait_ms, 10'000);
  EXPECT_FALSE(parse_options({"--database-wait-ms", "250"}, o));
  EXPECT_EQ(o.database_wait_ms, 250);
  EXPECT_TRUE(parse_options({"--database-wait-ms", "0"}, o));
}

TEST(Options, RefusesUnknownAndIncomplete) {
  ServerOptions o;
  EXPECT_TRUE(parse_options({"--nope"}, o));
  EXPECT_TRUE(parse_options({"--data"}, o));
}

TEST(Options, ReadsTheDnsAndCertificateFlags) {
  ServerOptions o;
  EXPECT_FALSE(parse_options({"--extra-ca-file", "/tmp/ca.pem"}, o));
  EXPECT_EQ(o.import_ca_file, "/tmp/ca.pem");
  // Both flag names fill the same field, so the later one wins.
  EXPECT_FALSE(parse_options({"--import-ca-file", "/tmp/other.pem"}, o));
  EXPECT_EQ(o.import_ca_file, "/tmp/other.pem");
  EXPECT_FALSE(parse_options(
      {"--dns-server", "127.0.0.1:5353", "--dns-trust-anchor", "/tmp/anchors.key"}, o));
  EXPECT_EQ(network_options().dns_server, "127.0.0.1:5353");
  EXPECT_EQ(network_options().dns_trust_anchor, "/tmp/anchors.key");
  // In turn: no colon, port 0, a port above 65535 and an empty host.
  for (const char* bad : {"127.0.0.1", "127.0.0.1:0", "127.0.0.1:99999", ":53"})
    EXPECT_TRUE(parse_options({"--dns-server", bad}, o)) << bad;
  // Resets the process-wide settings so that tests run later in this process don't inherit them.
  network_options() = {};
}
