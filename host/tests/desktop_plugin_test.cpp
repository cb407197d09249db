#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include <unistd.h>

#include "bridge/wire.h"
#include "desktop/desktop_events.h"
#include "desktop/desktop_plugin.h"
#include "desktop/window_state.h"

using corvane::bridge::Channel;
using corvane::bridge::CommandError;
using corvane::bridge::Invocation;
using corvane::bridge::Outcome;
using corvane::bridge::Responder;
using corvane::desktop::DesktopEvents;
using corvane::desktop::DesktopPlugin;

namespace {

struct Sent {
  std::uint32_t channel;
  nlohmann::json payload;
};

class DesktopPluginTest : public ::testing::Test {
 protected:
  DesktopPluginTest()
      : plugin_(
            [this](const std::string& url, std::string& error) {
              opened_.push_back(url);
              if (url.find("fail") != std::string::npos) {
                error = "no program is set up";
                return false;
              }
              return true;
            },
            events_, nullptr,
            [this](std::uint32_t id, nlohmann::json p) {
              sent_.push_back({id, std::move(p)});
            }) {}

  Outcome call(const std::string& command, nlohmann::json args) {
    Invocation invocation;
    invocation.command = "plugin:desktop|" + command;
    invocation.args = std::move(args);
    std::optional<Outcome> outcome;
    try {
      plugin_.handle(command, invocation, Responder([&outcome](Outcome o) { outcome = o; }));
    } catch (const CommandError& e) {
      return Outcome{false, nullptr, std::nullopt, e.what()};
    }
    return outcome.value_or(Outcome{false, nullptr, std::nullopt, "no answer"});
  }

  std::vector<std::string> opened_;
  std::vector<Sent> sent_;
  DesktopEvents events_;
  DesktopPlugin plugin_;
};

TEST_F(DesktopPluginTest, OpensOnlyCheckedOutsideAddresses) {
  EXPECT_TRUE(call("open_outside", {{"url", "HTTPS://Example.com/a"}}).ok);
  EXPECT_TRUE(call("open_outside", {{"url", "mailto:a@b.test"}}).ok);
  const auto refused = call("open_outside", {{"url", "file:///etc/passwd"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.error.find("file:"), std::string::npos) << refused.error;
  const auto failed = call("open_outside", {{"url", "https://fail.example/"}});
  EXPECT_FALSE(failed.ok);
  EXPECT_NE(failed.error.find("no program"), std::string::npos) << failed.error;
  EXPECT_EQ(opened_, (std::vector<std::string>{"https://Example.com/a", "mailto:a@b.test",
                                               "https://fail.example/"}));
}

TEST_F(DesktopPluginTest, KeepsLaunchAddressesUntilThePageListens) {
  for (auto& message : corvane::desktop::launch_messages(
           {"mailto:a@b.test?subject=Hi", "https://example.com/", "--flag", "mailto:c@d.test"})) {
    events_.post(std::move(message));
  }
  EXPECT_TRUE(sent_.empty());
  EXPECT_FALSE(call("listen", {{"channel", "not a channel"}}).ok);
  ASSERT_TRUE(call("listen", {{"channel", "__CHANNEL__:7"}}).ok);
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_EQ(sent_[0].channel, 7u);
  EXPECT_EQ(sent_[0].payload["message"]["url"], "mailto:a@b.test?subject=Hi");
  EXPECT_EQ(sent_[1].payload["message"]["url"], "mailto:c@d.test");
  events_.post({{"type", "notification"}, {"tag", "t1"}});
  ASSERT_EQ(sent_.size(), 3u);
  EXPECT_EQ(sent_[2].payload["index"], 2);
  EXPECT_EQ(sent_[2].payload["message"]["tag"], "t1");
}

TEST_F(DesktopPluginTest, RefusesNotificationsWithoutAServiceOrTitle) {
  EXPECT_FALSE(call("notify", {{"title", ""}, {"body", "b"}, {"tag", "t"}}).ok);
  const auto unavailable = call("notify", {{"title", "Ann"}, {"body", "Hello"}, {"tag", "t"}});
  EXPECT_FALSE(unavailable.ok);
  EXPECT_NE(unavailable.error.find("unavailable"), std::string::npos);
}

TEST(NotificationText, DropsControlsAndCutsOnACharacterBoundary) {
  using corvane::desktop::notification_text;
  EXPECT_EQ(notification_text("a\x01\x1b[31mb\nc\x7f", 100), "a[31mb\nc");
  EXPECT_EQ(notification_text("\xc3\xa9\xc3\xa9", 3), "\xc3\xa9");
  EXPECT_EQ(notification_text(std::string(300, 'x'), 200).size(), 200u);
}

TEST(WindowState, RoundTripsAndRejectsDamagedFiles) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("corvane-window-state-" + std::to_string(::getpid()));
  const auto file = dir / "nested" / "window.json";
  corvane::platform::WindowGeometry saved{40, -10, 1000, 700, true};
  ASSERT_TRUE(corvane::desktop::write_window_state(file, saved));
  const auto read = corvane::desktop::read_window_state(file);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->x, 40);
  EXPECT_EQ(read->y, -10);
  EXPECT_EQ(read->width, 1000);
  EXPECT_EQ(read->height, 700);
  EXPECT_TRUE(read->maximised);

  for (const char* damaged :
       {"", "{", "[]", R"({"x":1,"y":2,"width":0,"height":5,"maximised":false})",
        R"({"x":1,"y":2,"width":"9","height":5,"maximised":false})",
        R"({"x":1,"y":2,"width":9e9,"height":5,"maximised":false})",
        R"({"x":1,"y":2,"width":9,"height":5})"}) {
    std::ofstream(file, std::ios::trunc) << damaged;
    EXPECT_FALSE(corvane::desktop::read_window_state(file).has_value()) << damaged;
  }
  EXPECT_FALSE(corvane::desktop::read_window_state(dir / "absent.json").has_value());
  std::filesystem::remove_all(dir);
}

}  // namespace
