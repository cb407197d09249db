#pragma once

// Per-user change streams. Producers publish StateChange entries for a user;
// every open stream of that user receives them as LF-separated events.

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace workspace::push {

using Json = nlohmann::json;

class ChangeHub {
 public:
  // One open event stream.
  class Stream {
   public:
    // Waits up to `wait_ms` for pending changes; returns the merged `changed`
    // map (account id -> type -> state), or nothing on timeout or close.
    std::optional<Json> next(int wait_ms);
    bool closed() const;

   private:
    friend class ChangeHub;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Json> pending_;
    bool closed_ = false;
  };

  // Nothing when the user already has `max_per_user` streams open.
  std::shared_ptr<Stream> open(const std::string& user_id,
                               std::size_t max_per_user = static_cast<std::size_t>(-1));
  void close(const std::shared_ptr<Stream>& stream);
  // Adds {account: {type: state, ...}} to every stream of the user.
  void publish(const std::string& user_id, const std::string& account_id,
               const std::vector<std::string>& types, const std::string& state);
  // Ends every stream of the user (their sessions were ended or the account
  // removed); a client that may still connect opens a new one.
  void end_user(const std::string& user_id);
  // Ends every stream (server shutdown).
  void shutdown();
  std::size_t open_streams() const;

 private:
  mutable std::mutex mutex_;
  std::multimap<std::string, std::shared_ptr<Stream>> streams_;
  bool shut_ = false;
};

// The StateChange event text for a `changed` map, and the keep-alive text.
std::string state_event(const Json& changed);
std::string ping_event(int interval_seconds);
// A comment line: keeps the connection alive without an event.
std::string keep_alive_comment();

}  // namespace workspace::push
