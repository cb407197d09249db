#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace workspace {

// The server's notion of "now". Tests move it forward instead of sleeping.
class Clock {
 public:
  std::int64_t now_seconds() const {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count() + offset_.load();
  }
  std::int64_t now_millis() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() +
           offset_.load() * 1000;
  }
  void advance(std::int64_t seconds) { offset_ += seconds; }

 private:
  std::atomic<std::int64_t> offset_{0};
};

}  // namespace workspace
