/*
 * Limits AI requests per user with a sliding 60-second window and a count of running requests.
 * `take` drops old times, checks both limits and only then records the request; the Slot it
 * returns lowers the running count when destroyed. Both lock the same mutex.
 */
#include "ai/rate_limit.h"

#include "http/endpoint.h"

namespace workspace::ai {

RateLimit::Slot::~Slot() {
  std::lock_guard lock(limit_.mutex_);
  auto it = limit_.users_.find(user_);
  if (it == limit_.users_.end()) return;
  if (--it->second.running <= 0 && it->second.times.empty()) limit_.users_.erase(it);
}

RateLimit::Slot RateLimit::take(const std::string& user_id, std::int64_t now,
                                httplib::Response& res) {
  std::lock_guard lock(mutex_);
  Usage& u = users_[user_id];
  while (!u.times.empty() && u.times.front() <= now - 60) u.times.pop_front();
  if (u.times.size() >= kRequestsPerMinute) {
    // The wait lasts until the oldest request leaves the window: made at 100 and asked at 130, it
    // gives 30 seconds.
    res.set_header("Retry-After",
                   std::to_string(std::max<std::int64_t>(1, u.times.front() + 60 - now)));
    throw http::HttpError(429, "Too many AI requests; try again in a minute.");
  }
  if (u.running >= kConcurrentPerUser) {
    res.set_header("Retry-After", "5");
    throw http::HttpError(429, "An AI request of yours is still running; try again when it ends.");
  }
  u.times.push_back(now);
  ++u.running;
  return Slot(*this, user_id);
}

RateLimit& rate_limit(App& app) {
  return app.service<RateLimit>([] { return std::make_shared<RateLimit>(); });
}

}  // namespace workspace::ai
