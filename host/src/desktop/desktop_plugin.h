#pragma once

#include <functional>
#include <string>

#include "bridge/channel.h"
#include "bridge/plugin.h"
#include "desktop/desktop_events.h"
#include "platform/notifier.h"

namespace corvane::desktop {

// Limits on what a notification shows.
inline constexpr std::size_t kMaxNotificationTitle = 200;
inline constexpr std::size_t kMaxNotificationBody = 1000;
inline constexpr std::size_t kMaxNotificationTag = 200;

// Starts the user's default program for a checked outside address; false
// with `error` set when none could be started.
using Opener = std::function<bool(const std::string& url, std::string& error)>;

// "plugin:desktop|open_outside" {url}: an http, https or mailto address in
// the user's default program (the only way out of the window);
// "plugin:desktop|listen" {channel}: the page's channel for DesktopEvents;
// "plugin:desktop|notify" {title, body, tag}: a desktop notification, plain
// text; a click raises the window and reports {"type":"notification", tag}.
class DesktopPlugin final : public bridge::Plugin {
 public:
  DesktopPlugin(Opener opener, DesktopEvents& events, platform::Notifier* notifier,
                bridge::ChannelSink channels);

  std::string_view name() const override { return "desktop"; }
  void handle(std::string_view command, const bridge::Invocation& call,
              bridge::Responder reply) override;

 private:
  Opener opener_;
  DesktopEvents& events_;
  platform::Notifier* notifier_;
  bridge::ChannelSink channels_;
};

// Text fit for a notification: controls other than line breaks removed,
// cut to `limit` bytes without splitting a UTF-8 sequence.
std::string notification_text(const std::string& text, std::size_t limit);

}  // namespace corvane::desktop
