#include "jmap/session_states.h"

namespace workspace::jmap {

namespace {
// Users come and go; a bound keeps the cache from growing with them.
constexpr std::size_t kMaxCached = 10000;
}  // namespace

std::int64_t SessionStates::generation() {
  auto row =
      db_.query_one("SELECT CAST(value AS INTEGER) FROM meta WHERE key = 'session_generation'");
  return row ? row->int64(0) : -1;
}

std::string SessionStates::state(const std::string& user_id, const std::string& base,
                                 const std::function<std::string()>& compute) {
  // Read before computing: a change landing in between leaves a stale
  // generation beside the new state, which only costs one more computation.
  std::int64_t now = generation();
  auto key = std::make_pair(user_id, base);
  {
    std::lock_guard lock(mutex_);
    auto it = cached_.find(key);
    if (it != cached_.end() && it->second.generation == now) return it->second.state;
  }
  std::string fresh = compute();
  std::lock_guard lock(mutex_);
  if (cached_.size() >= kMaxCached) cached_.clear();
  cached_[key] = {now, fresh};
  return fresh;
}

}  // namespace workspace::jmap
