// Accounts of the mail store: creation, removal and the overall state.

#include <ctime>

#include "mail/mail_store.h"
#include "mail/store_util.h"

namespace workspace::mail {

MailStore::MailStore(Database& db, ChangeFn on_change, DelegationFn on_delegation)
    : db_(db),
      now_([] { return static_cast<std::int64_t>(std::time(nullptr)); }),
      on_change_(std::move(on_change)),
      on_delegation_(std::move(on_delegation)) {}

void MailStore::ensure_account(const std::string& account_id) {
  db_.transaction([&] {
    db_.execute("INSERT OR IGNORE INTO mail_state(account_id, modseq) VALUES (?, 1)", account_id);
    std::int64_t order = 0;
    for (const auto& [role, name] : kRoleMailboxes) {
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
    db_.execute(
        "DELETE FROM email_text WHERE rowid IN (SELECT id FROM emails WHERE account_id = ?)",
        account_id);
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
    db_.execute("DELETE FROM mail_changes WHERE account_id = ?", account_id);
    db_.execute("DELETE FROM mail_type_state WHERE account_id = ?", account_id);
    db_.execute("DELETE FROM mail_removals WHERE account_id = ?", account_id);
    db_.execute("DELETE FROM mail_state WHERE account_id = ?", account_id);
  });
  remove_shares_of(account_id);
}

std::string MailStore::state(const std::string& account_id) {
  auto r = db_.query_one("SELECT modseq FROM mail_state WHERE account_id = ?", account_id);
  return std::to_string(r ? r->int64(0) : 0);
}

void MailStore::changed(const std::string& account_id, const std::vector<std::string>& types) {
  prune_if_due(account_id);
  if (!on_change_) return;
  on_change_(account_id, types);
}

}  // namespace workspace::mail
