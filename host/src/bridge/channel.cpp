/*
 * Parses a page's channel reference and sends numbered payloads through the sink, with copies of a
 * Channel sharing one counter and one closed flag.
 */
#include "bridge/channel.h"

#include <charconv>
#include <string_view>

namespace corvane::bridge {

namespace {
constexpr std::string_view kPrefix = "__CHANNEL__:";
}

std::optional<Channel> Channel::from_arg(const nlohmann::json& value, ChannelSink sink) {
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  if (!text.starts_with(kPrefix)) return std::nullopt;
  const std::string_view digits = std::string_view(text).substr(kPrefix.size());
  std::uint32_t id = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  // Parsing stops at the first non-digit, so the end check is what refuses "12a"; an id too large
  // for 32 bits fails through ec.
  if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return Channel(id, std::move(sink));
}

Channel::Channel(std::uint32_t id, ChannelSink sink)
    : id_(id), sink_(std::move(sink)), state_(std::make_shared<State>()) {}

void Channel::send(nlohmann::json message) {
  std::lock_guard lock(state_->mutex);
  if (state_->closed) return;
  // Sent under the lock so payloads reach the sink in index order; the sink must not call back
  // into this channel.
  sink_(id_, {{"index", state_->next_index++}, {"message", std::move(message)}});
}

void Channel::close() {
  std::lock_guard lock(state_->mutex);
  if (state_->closed) return;
  state_->closed = true;
  // The end marker takes the next unused index: after messages 0 and 1 it carries 2.
  sink_(id_, {{"index", state_->next_index}, {"end", true}});
}

}  // namespace corvane::bridge
