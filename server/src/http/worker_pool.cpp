/*
 * Runs queued jobs on threads started on demand, with the queue, the thread list and the counters
 * under one mutex. Each thread loops in work until it idles too long and removes itself, or until
 * shutdown, which takes over the list, lets the threads drain the queue and joins them.
 */
#include "http/worker_pool.h"

namespace workspace::http {

WorkerPool::WorkerPool(std::size_t max, std::chrono::milliseconds idle_exit, Runner run)
    : max_(max), idle_exit_(idle_exit), run_(std::move(run)) {}

WorkerPool::~WorkerPool() { shutdown(); }

void WorkerPool::enqueue(std::function<void()> fn) {
  std::unique_lock lock(mutex_);
  jobs_.push_back(std::move(fn));
  // Compares with the whole queue, since a woken worker counts as idle until it retakes the lock:
  // one idle and two queued starts a thread.
  if (idle_ < jobs_.size() && workers_.size() < max_) {
    // The slot comes first so the thread can know its own place; it waits for the lock held here,
    // so the slot is filled before it can detach.
    auto self = workers_.emplace(workers_.end());
    *self = std::thread([this, self] { work(self); });
  }
  cv_.notify_one();
}

void WorkerPool::shutdown() {
  std::list<std::thread> workers;
  {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    workers.swap(workers_);
  }
  cv_.notify_all();
  for (auto& t : workers)
    if (t.joinable()) t.join();
}

std::size_t WorkerPool::workers() const {
  std::lock_guard lock(mutex_);
  return workers_.size();
}

void WorkerPool::work(std::list<std::thread>::iterator self) {
  std::unique_lock lock(mutex_);
  while (true) {
    ++idle_;
    bool woken = cv_.wait_for(lock, idle_exit_, [&] { return stopping_ || !jobs_.empty(); });
    --idle_;
    if (!woken) {
      // Idle too long: leave, unless shutdown already took this thread to join.
      if (stopping_) return;
      self->detach();
      workers_.erase(self);
      return;
    }
    if (jobs_.empty()) return;  // stopping, and nothing left to do
    auto fn = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    if (run_)
      run_(fn);
    else
      fn();
    lock.lock();
  }
}

}  // namespace workspace::http
