#pragma once

// Counts failures per key in a sliding window (in memory).

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace workspace {

class FailureLimiter {
 public:
  FailureLimiter(int max_failures, std::int64_t window_seconds)
      : max_(max_failures), window_(window_seconds) {}

  // True when `key` has reached the limit within the window.
  bool blocked(const std::string& key, std::int64_t now) {
    std::lock_guard lock(mutex_);
    auto it = failures_.find(key);
    if (it == failures_.end()) return false;
    prune(it->second, now);
    return static_cast<int>(it->second.size()) >= max_;
  }
  // Failures of `key` within the window.
  int count(const std::string& key, std::int64_t now) {
    std::lock_guard lock(mutex_);
    auto it = failures_.find(key);
    if (it == failures_.end()) return 0;
    prune(it->second, now);
    return static_cast<int>(it->second.size());
  }
  void fail(const std::string& key, std::int64_t now) {
    std::lock_guard lock(mutex_);
    auto& list = failures_[key];
    prune(list, now);
    list.push_back(now);
    if (failures_.size() > 100000) failures_.clear();  // bounded memory
  }
  void clear(const std::string& key) {
    std::lock_guard lock(mutex_);
    failures_.erase(key);
  }

 private:
  void prune(std::deque<std::int64_t>& list, std::int64_t now) {
    while (!list.empty() && list.front() <= now - window_) list.pop_front();
  }
  int max_;
  std::int64_t window_;
  std::mutex mutex_;
  std::map<std::string, std::deque<std::int64_t>> failures_;
};

}  // namespace workspace
