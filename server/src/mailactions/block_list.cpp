/*
 * Creates the tables for blocked senders and snoozes, and keeps the per-user block list in the
 * first. Addresses pass through normalize_address before they are written or looked up, so
 * different spellings of one address meet in the same row. Text that normalizes to nothing never
 * reaches the database and yields false.
 */
#include "mailactions/block_list.h"

#include "store/users.h"

namespace workspace::mailactions {

static MigrationRegistrar schema("mailactions", 1, R"sql(
CREATE TABLE blocked_senders (
  user_id TEXT NOT NULL,
  address TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (user_id, address)
);
CREATE TABLE snoozes (
  email_id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL,
  origin_mailbox_id TEXT NOT NULL,
  until INTEGER NOT NULL
);
CREATE INDEX snoozes_until ON snoozes (until);
)sql");

bool block_sender(Database& db, const std::string& user_id, const std::string& address,
                  std::int64_t now) {
  std::string normal = normalize_address(address);
  if (normal.empty()) return false;
  // Blocking an address twice keeps the first row and its created_at, so its place in the list
  // does not change; the call still returns true.
  db.execute(
      "INSERT INTO blocked_senders (user_id, address, created_at) VALUES (?, ?, ?)"
      " ON CONFLICT (user_id, address) DO NOTHING",
      user_id, normal, now);
  return true;
}

bool unblock_sender(Database& db, const std::string& user_id, const std::string& address) {
  std::string normal = normalize_address(address);
  if (normal.empty()) return false;
  db.execute("DELETE FROM blocked_senders WHERE user_id = ? AND address = ?", user_id, normal);
  return true;
}

bool is_blocked_sender(Database& db, const std::string& user_id, const std::string& address) {
  std::string normal = normalize_address(address);
  if (normal.empty()) return false;
  // False means either not blocked or not an address; callers cannot tell the two apart.
  return db
      .query_one("SELECT 1 FROM blocked_senders WHERE user_id = ? AND address = ?", user_id, normal)
      .has_value();
}

std::vector<std::string> blocked_senders(Database& db, const std::string& user_id) {
  std::vector<std::string> list;
  for (const Row& r : db.query(
           "SELECT address FROM blocked_senders WHERE user_id = ? ORDER BY created_at, address",
           user_id)) {
    list.push_back(r.text(0));
  }
  return list;
}

}  // namespace workspace::mailactions
