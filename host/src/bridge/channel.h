#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

namespace corvane::bridge {

// Hands one channel payload ({index, message} or {index, end}) to the page.
// Thread-safe; set up by the host, which delivers on the main thread.
using ChannelSink = std::function<void(std::uint32_t channel_id, nlohmann::json payload)>;

// The host's end of a page channel (an argument "__CHANNEL__:<id>"). Numbers
// its messages from 0; close() sends the end marker. Thread-safe.
class Channel {
 public:
  // The channel named by a command argument, or nullopt when the value is
  // not a channel reference.
  static std::optional<Channel> from_arg(const nlohmann::json& value, ChannelSink sink);

  std::uint32_t id() const { return id_; }
  void send(nlohmann::json message);
  void close();

 private:
  Channel(std::uint32_t id, ChannelSink sink);

  struct State {
    std::mutex mutex;
    std::uint32_t next_index = 0;
    bool closed = false;
  };
  std::uint32_t id_;
  ChannelSink sink_;
  std::shared_ptr<State> state_;
};

}  // namespace corvane::bridge
