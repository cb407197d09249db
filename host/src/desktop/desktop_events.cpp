/*
 * Holds messages until a page supplies a channel, sends them in posting order, then passes later
 * ones straight through. It also turns launch arguments into such messages.
 */
#include "desktop/desktop_events.h"

#include "desktop/outside_url.h"

namespace corvane::desktop {

void DesktopEvents::listen(bridge::Channel channel) {
  if (channel_) channel_->close();
  channel_ = std::move(channel);
  for (auto& message : pending_) channel_->send(std::move(message));
  pending_.clear();
}

void DesktopEvents::post(nlohmann::json message) {
  if (channel_) return channel_->send(std::move(message));
  // When the queue is full, the new message is dropped and the older ones stay.
  if (pending_.size() < kMaxPendingEvents) pending_.push_back(std::move(message));
}

std::vector<nlohmann::json> launch_messages(const std::vector<std::string>& arguments) {
  std::vector<nlohmann::json> messages;
  for (const auto& argument : arguments) {
    const auto url = outside_url(argument);
    if (url && url->starts_with("mailto:")) messages.push_back({{"type", "open"}, {"url", *url}});
  }
  return messages;
}

}  // namespace corvane::desktop
