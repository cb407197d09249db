#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/channel.h"

namespace corvane::desktop {

// Messages held for a page that is not listening yet.
inline constexpr std::size_t kMaxPendingEvents = 64;

// What the desktop tells the page: addresses a start of the program was
// given ({"type":"open","url":...}) and notifications the user clicked
// ({"type":"notification","tag":...}). Kept until the page listens through
// "plugin:desktop|listen", then sent on its channel. Main thread only.
class DesktopEvents {
 public:
  // A later listen replaces the earlier channel (the page was reloaded).
  void listen(bridge::Channel channel);
  void post(nlohmann::json message);

 private:
  std::optional<bridge::Channel> channel_;
  std::vector<nlohmann::json> pending_;
};

// The messages for a start's arguments: each mailto address becomes an
// "open" message; anything else is ignored.
std::vector<nlohmann::json> launch_messages(const std::vector<std::string>& arguments);

}  // namespace corvane::desktop
