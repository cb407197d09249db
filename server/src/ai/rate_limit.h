#pragma once

// How often one user may ask the AI: at most kRequestsPerMinute requests in
// any minute and kConcurrentPerUser at the same time; beyond that 429 with
// Retry-After. Kept in memory (an App service): a restart forgets it.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "app/app.h"

namespace workspace::ai {

inline constexpr std::size_t kRequestsPerMinute = 20;
inline constexpr int kConcurrentPerUser = 2;

class RateLimit {
 public:
  // Holds one of the user's places while it lives.
  class Slot {
   public:
    Slot(RateLimit& limit, std::string user) : limit_(limit), user_(std::move(user)) {}
    ~Slot();
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

   private:
    RateLimit& limit_;
    std::string user_;
  };

  // Throws http::HttpError 429 when the user is over either limit.
  Slot take(const std::string& user_id, std::int64_t now, httplib::Response& res);

 private:
  struct Usage {
    std::deque<std::int64_t> times;
    int running = 0;
  };
  std::mutex mutex_;
  std::map<std::string, Usage> users_;
};

RateLimit& rate_limit(App& app);

}  // namespace workspace::ai
