// The move of blob bytes to the blob table's last column, on a store made
// before it: every blob keeps its id and bytes, and a deleted blob's id is
// never handed out again.

#include <gtest/gtest.h>

#include <filesystem>

#include "store/database.h"
#include "util/crypto.h"

namespace {

using workspace::Database;

TEST(BlobTable, OlderStoresKeepTheirBlobsAndIdsWhenTheBytesMoveLast) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("blob-table-" + workspace::crypto::random_id(8) + ".db");
  {
    Database db(path);
    db.exec_script(
        "CREATE TABLE schema_migrations (module TEXT NOT NULL, version INTEGER NOT NULL,"
        " applied_at INTEGER NOT NULL, PRIMARY KEY (module, version))");
    // The store as the three first steps of the mail tables left it.
    for (const auto& step : workspace::registered_migrations()) {
      if (step.module != "mail" || step.version > 3) continue;
      db.exec_script(step.sql);
      db.execute("INSERT INTO schema_migrations VALUES ('mail', ?, 0)", step.version);
    }
    for (const std::string bytes : {"first", "second", "third"})
      db.execute(
          "INSERT INTO blobs(account_id, type, size, data, created_at) VALUES (?, ?, ?, ?, ?)",
          "a1", "text/plain", static_cast<std::int64_t>(bytes.size()),
          workspace::Blob{{bytes.begin(), bytes.end()}}, 1);
    db.execute("DELETE FROM blobs WHERE id = 3");

    workspace::apply_migrations(db);

    auto rows = db.query("SELECT id, data FROM blobs ORDER BY id");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].int64(0), 1);
    EXPECT_EQ(std::string(rows[0].blob(1).begin(), rows[0].blob(1).end()), "first");
    EXPECT_EQ(std::string(rows[1].blob(1).begin(), rows[1].blob(1).end()), "second");
    auto columns = db.query("SELECT name FROM pragma_table_info('blobs') ORDER BY cid DESC");
    EXPECT_EQ(columns.at(0).text(0), "data");
    db.execute("INSERT INTO blobs(account_id, type, size, data, created_at) VALUES (?, ?, ?, ?, ?)",
               "a1", "text/plain", 1, workspace::Blob{{'x'}}, 2);
    EXPECT_EQ(db.last_insert_rowid(), 4);
  }
  std::filesystem::remove(path);
  std::filesystem::remove(path.string() + "-wal");
  std::filesystem::remove(path.string() + "-shm");
}

}  // namespace
