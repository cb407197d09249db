/*
 * Hands account state changes from publishers to the waiting event streams of a user. The hub maps
 * a user id to shared streams; publish queues an entry on each of them, and next, called by the
 * stream's holder, drains that queue into one merged map. Closing only sets a flag and wakes the
 * waiter, so the holder's pointer stays valid after the hub drops its own. The last functions turn
 * such maps and idle signals into event-stream text.
 */
#include "push/change_hub.h"

#include <chrono>

namespace workspace::push {

std::optional<Json> ChangeHub::Stream::next(int wait_ms) {
  std::unique_lock lock(mutex_);
  cv_.wait_for(lock, std::chrono::milliseconds(wait_ms),
               [&] { return closed_ || !pending_.empty(); });
  // Entries queued before a close are still delivered. Once closed and drained, this returns at
  // once without waiting, so a caller's loop has to check closed().
  if (pending_.empty()) return std::nullopt;
  Json merged = Json::object();
  // Oldest first, so the newest state wins: Email=1 followed by Email=2 is reported once, as
  // Email=2.
  while (!pending_.empty()) {
    for (auto& [account, types] : pending_.front().items())
      for (auto& [type, state] : types.items()) merged[account][type] = state;
    pending_.pop_front();
  }
  return merged;
}

bool ChangeHub::Stream::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

std::shared_ptr<ChangeHub::Stream> ChangeHub::open(const std::string& user_id,
                                                   std::size_t max_per_user) {
  auto stream = std::make_shared<Stream>();
  std::lock_guard lock(mutex_);
  // Reaching the limit gives a null pointer, while opening after shutdown gives a stream that is
  // already closed.
  if (streams_.count(user_id) >= max_per_user) return nullptr;
  if (shut_)
    stream->closed_ = true;
  else
    streams_.emplace(user_id, stream);
  return stream;
}

void ChangeHub::close(const std::shared_ptr<Stream>& stream) {
  {
    std::lock_guard lock(mutex_);
    for (auto it = streams_.begin(); it != streams_.end(); ++it)
      if (it->second == stream) {
        streams_.erase(it);
        break;
      }
  }
  // The hub's lock is released by now; close never holds both.
  std::lock_guard lock(stream->mutex_);
  stream->closed_ = true;
  stream->cv_.notify_all();
}

void ChangeHub::publish(const std::string& user_id, const std::string& account_id,
                        const std::vector<std::string>& types, const std::string& state) {
  Json entry = Json::object();
  for (const auto& t : types) entry[account_id][t] = state;
  std::lock_guard lock(mutex_);
  auto [begin, end] = streams_.equal_range(user_id);
  for (auto it = begin; it != end; ++it) {
    // Where both locks are held, the hub's is taken first; taking them the other way round
    // elsewhere could deadlock.
    std::lock_guard stream_lock(it->second->mutex_);
    if (it->second->pending_.size() < 1000) it->second->pending_.push_back(entry);
    it->second->cv_.notify_all();
  }
}

void ChangeHub::end_user(const std::string& user_id) {
  std::lock_guard lock(mutex_);
  auto [begin, end] = streams_.equal_range(user_id);
  for (auto it = begin; it != end; ++it) {
    std::lock_guard stream_lock(it->second->mutex_);
    it->second->closed_ = true;
    it->second->cv_.notify_all();
  }
  streams_.erase(begin, end);
}

void ChangeHub::shutdown() {
  std::lock_guard lock(mutex_);
  shut_ = true;
  for (auto& [user, stream] : streams_) {
    std::lock_guard stream_lock(stream->mutex_);
    stream->closed_ = true;
    stream->cv_.notify_all();
  }
  streams_.clear();
}

std::size_t ChangeHub::open_streams() const {
  std::lock_guard lock(mutex_);
  return streams_.size();
}

std::string state_event(const Json& changed) {
  // The compact dump stays on one line, as a data field requires, and invalid UTF-8 is replaced
  // instead of throwing.
  Json body{{"@type", "StateChange"}, {"changed", changed}};
  return "event: state\ndata: " + body.dump(-1, ' ', false, Json::error_handler_t::replace) +
         "\n\n";
}

std::string keep_alive_comment() { return ": keep-alive\n\n"; }

std::string ping_event(int interval_seconds) {
  return "event: ping\ndata: {\"interval\":" + std::to_string(interval_seconds) + "}\n\n";
}

}  // namespace workspace::push
