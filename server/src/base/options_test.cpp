#include "base/options.h"

#include <gtest/gtest.h>

using workspace::parse_options;
using workspace::ServerOptions;

TEST(Options, ReadsFlags) {
  ServerOptions o;
  EXPECT_FALSE(parse_options({"--http-listen", "127.0.0.1:9", "--data", "/tmp/x"}, o));
  EXPECT_EQ(o.http_listen, "127.0.0.1:9");
  EXPECT_EQ(o.data_dir, "/tmp/x");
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
