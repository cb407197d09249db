#pragma once

// Workers for the listeners' connections, made on demand up to a ceiling so
// that a connection never waits for another one to finish. A worker left idle
// for `idle_exit` ends, so a burst of connections gives its threads back.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace workspace::http {

class WorkerPool final : public httplib::TaskQueue {
 public:
  // Runs one job; a caller may set up per-job context around it.
  using Runner = std::function<void(const std::function<void()>& job)>;

  WorkerPool(std::size_t max, std::chrono::milliseconds idle_exit, Runner run = nullptr);
  ~WorkerPool() override;

  void enqueue(std::function<void()> fn) override;
  void shutdown() override;

  // Threads alive now, busy or idle.
  std::size_t workers() const;

 private:
  void work(std::list<std::thread>::iterator self);

  const std::size_t max_;
  const std::chrono::milliseconds idle_exit_;
  const Runner run_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::list<std::thread> workers_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace workspace::http
