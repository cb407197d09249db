/*
 * Exercises the pool's growth, ceiling, idle exit and shutdown with real threads and short limits.
 * Jobs that wait on a release flag keep workers busy, so thread counts can be read while nothing
 * can finish, and eventually polls for what other threads do later.
 */
#include "http/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace workspace::http {
namespace {

using namespace std::chrono_literals;

// Tests once more after the deadline, so a condition that comes true during the last sleep still
// counts.
bool eventually(const std::function<bool()>& holds, std::chrono::milliseconds within) {
  auto until = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < until) {
    if (holds()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return holds();
}

TEST(WorkerPoolTest, ABurstGetsAWorkerPerJobAndIdleWorkersGiveTheirThreadsBack) {
  WorkerPool pool(64, 100ms);
  std::atomic<bool> release{false};
  std::atomic<int> done{0};
  for (int i = 0; i < 20; ++i)
    pool.enqueue([&] {
      while (!release) std::this_thread::sleep_for(1ms);
      ++done;
    });
  // Every job runs at once: none waits for another to finish.
  EXPECT_EQ(pool.workers(), 20u);
  release = true;
  ASSERT_TRUE(eventually([&] { return done == 20; }, 5s));
  EXPECT_TRUE(eventually([&] { return pool.workers() == 0; }, 5s));
  // The pool makes workers again for the next burst.
  pool.enqueue([&] { ++done; });
  EXPECT_TRUE(eventually([&] { return done == 21; }, 5s));
}

TEST(WorkerPoolTest, ABusyWorkerStaysAndTheCeilingHolds) {
  WorkerPool pool(2, 50ms);
  std::atomic<bool> release{false};
  std::atomic<int> done{0};
  for (int i = 0; i < 3; ++i)
    pool.enqueue([&] {
      while (!release) std::this_thread::sleep_for(1ms);
      ++done;
    });
  // Four times the idle limit: the two busy workers must outlast it while the third job stays
  // queued.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(pool.workers(), 2u);
  EXPECT_EQ(done, 0);
  release = true;
  EXPECT_TRUE(eventually([&] { return done == 3; }, 5s));
}

TEST(WorkerPoolTest, ShutdownFinishesQueuedJobsWhileWorkersComeAndGo) {
  std::atomic<int> done{0};
  {
    // The idle limit is shorter than the pause between rounds, so workers can leave while new jobs
    // arrive.
    WorkerPool pool(8, 1ms);
    for (int round = 0; round < 50; ++round) {
      for (int i = 0; i < 8; ++i) pool.enqueue([&] { ++done; });
      std::this_thread::sleep_for(2ms);
    }
  }
  // 50 rounds of 8 jobs; the pool's destructor has joined its workers by now.
  EXPECT_EQ(done, 400);
}

}  // namespace
}  // namespace workspace::http
