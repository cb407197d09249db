// The keyring plug-in against the real Secret Service: a private D-Bus
// session with gnome-keyring, started for the test in a temporary folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gio/gio.h>
#include <glib.h>

#include "bridge/plugin_registry.h"
#include "support/session_bus.h"

namespace fs = std::filesystem;
using namespace corvane::bridge;
using corvane::testing::Child;
using corvane::testing::on_path;
using corvane::testing::wait_for_bus_name;

namespace {

std::unique_ptr<Plugin> make_keyring() {
  static const corvane::config::AppConfig config = [] {
    corvane::config::AppConfig c;
    c.identifier = "org.wendmoor.corvane.test";
    return c;
  }();
  static corvane::resources::ResourceTable resources;
  PluginContext context{config, resources, {}, {}, {}, {}};
  const auto* factory = find_plugin_factory("keyring");
  return factory ? (*factory)(context) : nullptr;
}

// Runs one command, turning the GLib main loop until it is answered.
Outcome call(Plugin& plugin, const std::string& command, nlohmann::json args) {
  Invocation invocation;
  invocation.command = "plugin:keyring|" + command;
  invocation.args = std::move(args);
  std::optional<Outcome> result;
  try {
    plugin.handle(command, invocation, Responder([&result](Outcome o) { result = std::move(o); }));
  } catch (const CommandError& e) {
    return Outcome{false, nullptr, std::nullopt, e.what()};
  }
  while (!result) g_main_context_iteration(nullptr, TRUE);
  return *result;
}

}  // namespace

TEST(KeyringPlugin, FailsClearlyWhenNoKeyringIsReachable) {
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  unsetenv("XDG_RUNTIME_DIR");
  auto keyring = make_keyring();
  ASSERT_NE(keyring, nullptr);
  for (const auto& [command, args] : std::vector<std::pair<std::string, nlohmann::json>>{
           {"get", {{"key", "kiv.rt"}}},
           {"set", {{"key", "kiv.rt"}, {"value", "secret-value"}}},
           {"delete", {{"key", "kiv.rt"}}}}) {
    const auto outcome = call(*keyring, command, args);
    EXPECT_FALSE(outcome.ok) << command;
    EXPECT_NE(outcome.error.find("no keyring is reachable"), std::string::npos) << outcome.error;
    EXPECT_EQ(outcome.error.find("secret-value"), std::string::npos);
  }
}

TEST(KeyringPlugin, RefusesMalformedArguments) {
  auto keyring = make_keyring();
  EXPECT_FALSE(call(*keyring, "get", nlohmann::json::object()).ok);
  EXPECT_FALSE(call(*keyring, "get", {{"key", ""}}).ok);
  EXPECT_FALSE(call(*keyring, "set", {{"key", "k"}}).ok);
  EXPECT_FALSE(call(*keyring, "set", {{"key", "k"}, {"value", 5}}).ok);
}

TEST(KeyringPlugin, StoresReadsAndDeletesThroughTheSecretService) {
  if (!on_path("dbus-daemon") || !on_path("gnome-keyring-daemon")) {
    GTEST_SKIP() << "dbus-daemon and gnome-keyring-daemon are needed";
  }
  char pattern[] = "/tmp/corvane-keyring-XXXXXX";
  const fs::path dir = mkdtemp(pattern);
  fs::create_directories(dir / "data");
  fs::create_directories(dir / "run");
  fs::permissions(dir / "run", fs::perms::owner_all);
  setenv("HOME", dir.c_str(), 1);
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);

  Child bus = Child::spawn({"dbus-daemon", "--session", "--nofork", "--print-address=1",
                            "--address=unix:path=" + (dir / "run" / "bus").string()});
  corvane::testing::ChildStopper stop_bus{bus};
  const std::string address = bus.read_line();
  ASSERT_FALSE(address.empty());
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  Child keyring_daemon =
      Child::spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"});
  corvane::testing::ChildStopper stop_keyring{keyring_daemon};
  ASSERT_EQ(write(keyring_daemon.in, "test", 4), 4);
  close(keyring_daemon.in);
  keyring_daemon.in = open("/dev/null", O_RDONLY);
  ASSERT_TRUE(wait_for_bus_name("org.freedesktop.secrets")) << "the keyring daemon did not start";

  {
    auto keyring = make_keyring();
    auto got = call(*keyring, "get", {{"key", "kiv.rt"}});
    ASSERT_TRUE(got.ok) << got.error;
    EXPECT_TRUE(got.json.is_null());

    ASSERT_TRUE(call(*keyring, "set", {{"key", "kiv.rt"}, {"value", "refresh-token-1"}}).ok);
    ASSERT_TRUE(call(*keyring, "set", {{"key", "kiv.rt"}, {"value", "refresh-token-2"}}).ok);
    got = call(*keyring, "get", {{"key", "kiv.rt"}});
    ASSERT_TRUE(got.ok) << got.error;
    EXPECT_EQ(got.json, "refresh-token-2");
    EXPECT_TRUE(call(*keyring, "get", {{"key", "kiv.other"}}).json.is_null());

    EXPECT_TRUE(call(*keyring, "delete", {{"key", "kiv.rt"}}).ok);
    EXPECT_TRUE(call(*keyring, "get", {{"key", "kiv.rt"}}).json.is_null());
    EXPECT_TRUE(call(*keyring, "delete", {{"key", "kiv.rt"}}).ok) << "deleting nothing is fine";
  }

  keyring_daemon.stop();
  bus.stop();
  std::error_code ec;
  fs::remove_all(dir, ec);
}
