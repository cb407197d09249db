// Desktop notifications against a real notification service: a private X
// display, D-Bus session and dunst, started for the test. A click is the
// service's default action, invoked through dunstctl as a user's click is.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/notifier.h"
#include "support/session_bus.h"

namespace fs = std::filesystem;
using corvane::platform::NotificationContent;
using corvane::platform::Notifier;
using corvane::testing::Child;
using corvane::testing::ChildStopper;
using corvane::testing::on_path;

namespace {

// The first line a command prints.
std::string first_line(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[256];
    if (fgets(buffer, sizeof buffer, p) != nullptr) out = buffer;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Turns the main loop until `done` holds or about five seconds have passed.
template <typename Done>
bool turn_until(Done done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(20 * 1000);
  }
  return true;
}

std::string displayed() { return first_line("dunstctl count displayed 2>/dev/null"); }

}  // namespace

TEST(DesktopNotifier, ShowsReplacesByTagAndReportsTheClickedTag) {
  for (const char* program : {"Xvfb", "dbus-daemon", "dunst", "dunstctl"})
    if (!on_path(program)) GTEST_SKIP() << program << " is needed";
  char pattern[] = "/tmp/corvane-notify-XXXXXX";
  const fs::path dir = mkdtemp(pattern);
  fs::create_directories(dir / "run");
  fs::permissions(dir / "run", fs::perms::owner_all);
  setenv("HOME", dir.c_str(), 1);
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);  // dunst's defaults, not a user's settings
  setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);

  Child x =
      Child::spawn({"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "800x600x24"});
  ChildStopper stop_x{x};
  const std::string display = x.read_line();
  ASSERT_FALSE(display.empty()) << "Xvfb did not start";
  setenv("DISPLAY", (":" + display).c_str(), 1);
  Child bus = Child::spawn({"dbus-daemon", "--session", "--nofork", "--print-address=1",
                            "--address=unix:path=" + (dir / "run" / "bus").string()});
  ChildStopper stop_bus{bus};
  const std::string address = bus.read_line();
  ASSERT_FALSE(address.empty());
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  Child service = Child::spawn({"dunst"});
  ChildStopper stop_service{service};
  ASSERT_TRUE(corvane::testing::wait_for_bus_name("org.freedesktop.Notifications"))
      << "dunst did not start";

  {
    std::vector<std::string> clicked;
    Notifier notifier("corvane-test", [&](const std::string& tag) { clicked.push_back(tag); });
    std::string error;
    ASSERT_TRUE(notifier.show({"Ann Example", "New offer <b>inside</b> & more", "inbox"}, error))
        << error;
    ASSERT_TRUE(notifier.show({"2 new messages", "Ann Example, Bob Example", "inbox"}, error))
        << error;
    // One tag, one notification: the second replaced the first.
    EXPECT_TRUE(turn_until([] { return displayed() == "1"; })) << displayed();

    ASSERT_EQ(std::system("dunstctl action 0"), 0);
    EXPECT_TRUE(turn_until([&] { return !clicked.empty(); })) << "the click never arrived";
    EXPECT_EQ(clicked, std::vector<std::string>{"inbox"});
    EXPECT_TRUE(turn_until([] { return displayed() == "0"; })) << "the clicked one stays";

    // A new notification after the click is a new one, shown again.
    ASSERT_TRUE(notifier.show({"Carol Example", "Lunch?", "inbox"}, error)) << error;
    EXPECT_TRUE(turn_until([] { return displayed() == "1"; }));
  }
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  unsetenv("DISPLAY");
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}
