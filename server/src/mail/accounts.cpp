// Accounts of the mail store: creation, removal and the overall state.

#include <sqlite3.h>

#include <ctime>

#include "mail/mail_store.h"
#include "mail/store_util.h"
#include "mail/usage.h"

namespace workspace::mail {

MailStore::MailStore(Database& db, ChangeFn on_change, DelegationFn on_delegation)
    : db_(db),
      now_([] { return static_cast<std::int64_t>(std::time(nullptr)); }),
      on_change_(std::move(on_change)),
      on_delegation_(std::move(on_delegation)) {
  // mail_now(): the store's clock, for the tombstone stamps the database writes.
  sqlite3_create_function_v2(
      db_.handle(), "mail_now", 0, SQLITE_UTF8, this,
      [](sqlite3_context* c, int, sqlite3_value**) {
        // The clock is read through `this` on each call, so SQL and C++ code get the same time
        // even if now_ is replaced. The store therefore has to stay at one address while the
        // function is registered.
        sqlite3_result_int64(c, static_cast<MailStore*>(sqlite3_user_data(c))->now_());
      },
      nullptr, nullptr, nullptr);
  split_search_index();
}

// Registering null callbacks removes mail_now(), which would otherwise keep a pointer to the
// destroyed store. The database must outlive the store for this, and a statement that needs the
// function fails until another store registers it.
MailStore::~MailStore() {
  std::lock_guard lock(db_.mutex());
  sqlite3_create_function_v2(db_.handle(), "mail_now", 0, SQLITE_UTF8, nullptr, nullptr, nullptr,
                             nullptr, nullptr);
}

// text_tables_ remembers which tables exist, so later calls skip the statement. The mutex is not
// held while the table is made: two threads may both get that far, and IF NOT EXISTS and the set
// insert let the second one pass without effect.
void MailStore::ensure_text_table(const std::string& account_id) {
  {
    std::lock_guard lock(text_tables_mutex_);
    if (text_tables_.count(account_id)) return;
  }
  db_.execute("CREATE VIRTUAL TABLE IF NOT EXISTS \"" + detail::text_table(account_id) +
              "\" USING fts5(subject, addresses, body, tokenize = '" + detail::kTextTokenizer +
              "')");
  std::lock_guard lock(text_tables_mutex_);
  text_tables_.insert(account_id);
}

// Databases from before per-account search tables hold every account's words
// in one table; they move to their account's table once.
void MailStore::split_search_index() {
  // The old table doubles as the marker for work still to do. It is dropped last and in the same
  // transaction as the copying, so a failure halfway leaves it for the next construction to try
  // again.
  if (!db_.query_one("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'email_text'"))
    return;
  {
    // Forget the known names, so that ensure_text_table below really runs its CREATE for each
    // account.
    std::lock_guard lock(text_tables_mutex_);
    text_tables_.clear();
  }
  db_.transaction([&] {
    for (const Row& r : db_.query("SELECT DISTINCT account_id FROM emails")) {
      const std::string account = r.text(0);
      ensure_text_table(account);
      // A search row has the rowid of its email, which is how the join finds the account; the
      // rowid is copied along to keep that link. Words whose email is gone match nothing and
      // disappear with the old table.
      db_.execute("INSERT INTO \"" + detail::text_table(account) +
                      "\"(rowid, subject, addresses, body) SELECT t.rowid, t.subject, "
                      "t.addresses, t.body FROM email_text t JOIN emails e ON e.id = t.rowid "
                      "WHERE e.account_id = ?",
                  account);
    }
    db_.execute("DROP TABLE email_text");
  });
}

// Can be called again for an existing account: the state row is inserted with OR IGNORE, and a
// mailbox is added just for a role that has none, so one that was renamed but kept its role stays
// as it is.
void MailStore::ensure_account(const std::string& account_id) {
  ensure_text_table(account_id);
  db_.transaction([&] {
    db_.execute("INSERT OR IGNORE INTO mail_state(account_id, modseq) VALUES (?, 1)", account_id);
    std::int64_t order = 0;
    for (const auto& [role, name] : kRoleMailboxes) {
      // Counted for roles already present too, so a mailbox added later still gets its place in
      // the list: if the first two exist, the third is created with sort_order 3.
      ++order;
      if (!mailbox_by_role(account_id, role))
        db_.execute(
            "INSERT INTO mailboxes(account_id, name, role, parent_id, sort_order) VALUES (?, ?, ?, "
            "NULL, ?)",
            account_id, name, role, order);
    }
  });
}

void MailStore::drop_account(const std::string& account_id) {
  db_.transaction([&] {
    db_.execute("DROP TABLE IF EXISTS \"" + detail::text_table(account_id) + "\"");
    std::lock_guard lock(text_tables_mutex_);
    // Forgotten here so that ensure_text_table creates the table again if the account comes back.
    text_tables_.erase(account_id);
    // The rows of email_raw and email_mailboxes are found through emails, so both have to go
    // before it.
    db_.execute(
        "DELETE FROM email_raw WHERE email_id IN (SELECT id FROM emails WHERE account_id = ?)",
        account_id);
    db_.execute(
        "DELETE FROM email_mailboxes WHERE email_id IN (SELECT id FROM emails WHERE account_id = "
        "?)",
        account_id);
    db_.execute("DELETE FROM email_keywords WHERE account_id = ?", account_id);
    db_.execute("DELETE FROM emails WHERE account_id = ?", account_id);
    db_.execute("DELETE FROM threads WHERE account_id = ?", account_id);
    db_.execute("DELETE FROM thread_refs WHERE account_id = ?", account_id);
    db_.execute("DELETE FROM mailboxes WHERE account_id = ?", account_id);
    db_.execute("DELETE FROM blobs WHERE account_id = ?", account_id);
    db_.execute("DELETE FROM categories WHERE account_id = ?", account_id);
    // The tracking tables are cleared after the objects, because the delete triggers of tracked
    // tables still stamp tombstones in mail_changes and take their numbers from mail_state.
    db_.execute("DELETE FROM mail_changes WHERE account_id = ?", account_id);
    db_.execute("DELETE FROM mail_type_state WHERE account_id = ?", account_id);
    db_.execute("DELETE FROM mail_removals WHERE account_id = ?", account_id);
    db_.execute("DELETE FROM mail_state WHERE account_id = ?", account_id);
    db_.execute("DELETE FROM account_usage WHERE account_id = ?", account_id);
  });
  remove_shares_of(account_id);
}

// An account without a usage row gets a default AccountUsage, not an error.
AccountUsage account_usage(Database& db, const std::string& account_id) {
  auto r =
      db.query_one("SELECT messages, bytes FROM account_usage WHERE account_id = ?", account_id);
  if (!r) return {};
  return {r->int64(0), r->int64(1)};
}

// The triggers of all tracked types raise the same modseq, so this moves with a change to any of
// them, where type_state follows one type. An account without a state row gives "0".
std::string MailStore::state(const std::string& account_id) {
  auto r = db_.query_one("SELECT modseq FROM mail_state WHERE account_id = ?", account_id);
  return std::to_string(r ? r->int64(0) : 0);
}

// Pruning runs even when no listener is set; prune_if_due limits how often it does real work.
void MailStore::changed(const std::string& account_id, const std::vector<std::string>& types) {
  prune_if_due(account_id);
  if (!on_change_) return;
  on_change_(account_id, types);
}

}  // namespace workspace::mail
