#include "store/database.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <thread>

#include "util/crypto.h"

namespace workspace {
namespace {

using namespace std::chrono_literals;

// A client's thread waits a bounded time for the connection until its request
// changes data; from then on it waits for as long as it takes, so a request is
// never cut off half done. Other threads always wait.
TEST(Database, AClientWaitsABoundedTimeOnlyUntilItsRequestChangedData) {
  auto file = std::filesystem::temp_directory_path() / ("db-wait-" + crypto::random_id(8) + ".db");
  {
    Database db(file);
    db.exec_script("CREATE TABLE t (v INTEGER)");
    db.set_wait_limit(100ms);
    // Another thread (a long job) holds the connection for a while.
    auto hold = [&](std::chrono::milliseconds how_long) {
      std::promise<void> holding;
      auto holding_now = holding.get_future();
      std::thread job([&db, how_long, p = std::move(holding)]() mutable {
        db.transaction([&] {
          p.set_value();
          std::this_thread::sleep_for(how_long);
        });
      });
      holding_now.wait();
      return job;
    };
    struct Case {
      const char* what;
      bool client, changed_first, new_request;
      bool busy;
    };
    const Case cases[] = {
        {"a client before any change", true, false, false, true},
        {"a client whose request changed data", true, true, false, false},
        {"the next request on that thread", true, true, true, true},
        {"a job's thread", false, false, false, false},
    };
    for (const auto& c : cases) {
      bool busy = false;
      std::chrono::steady_clock::duration waited{};
      std::thread worker([&] {
        std::optional<Database::ClientScope> scope;
        if (c.client) scope.emplace();
        if (c.changed_first) db.execute("INSERT INTO t (v) VALUES (1)");
        if (c.new_request) Database::ClientScope::begin_request();
        std::thread job = hold(600ms);
        auto t0 = std::chrono::steady_clock::now();
        try {
          db.query("SELECT count(*) FROM t");
        } catch (const DbBusy&) {
          busy = true;
        }
        waited = std::chrono::steady_clock::now() - t0;
        job.join();
      });
      worker.join();
      EXPECT_EQ(busy, c.busy) << c.what;
      if (c.busy)
        EXPECT_LT(waited, 500ms) << c.what;
      else
        EXPECT_GE(waited, 400ms) << c.what;
    }
    // A change that changed no row is no change.
    std::thread worker([&] {
      Database::ClientScope scope;
      db.execute("UPDATE t SET v = 2 WHERE v = 99");
      std::thread job = hold(400ms);
      EXPECT_THROW(db.query("SELECT 1"), DbBusy);
      job.join();
    });
    worker.join();
  }
  for (const char* tail : {"", "-wal", "-shm"}) std::filesystem::remove(file.string() + tail);
}

}  // namespace
}  // namespace workspace
