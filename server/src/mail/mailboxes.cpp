// Mailboxes (folders) of the mail store.

#include <algorithm>

#include "mail/mail_store.h"
#include "mail/store_util.h"

namespace workspace::mail {

namespace {
using detail::bid;
using detail::opt_text;

// Reads and changes the rows of the mailboxes table, with folder ids crossing the interface as
// text and the database as integers. Changes to an existing folder first load it through
// mailbox(): an id that does not parse or has no row ends the call silently, and the loaded row
// gives the account that changed() needs after the write. Destroying a folder goes further,
// because child folders, messages and shares refer to it and must be moved or trimmed too. The
// column list here and the positions read in load_mailbox must stay in step.
const char* kMailboxColumns =
    "SELECT id, account_id, name, role, parent_id, sort_order, color, total_emails, "
    "unread_emails, total_threads, unread_threads FROM mailboxes ";

// Columns are read by position, so a column added in the middle of the list shifts each later
// index here. A null parent_id leaves m.parent_id unset, which marks a top-level folder.
Mailbox load_mailbox(const Row& r) {
  Mailbox m;
  m.id = bid(r.int64(0));
  m.account_id = r.text(1);
  m.name = r.text(2);
  m.role = opt_text(r, 3);
  if (!r.is_null(4)) m.parent_id = bid(r.int64(4));
  m.sort_order = r.int64(5);
  m.color = opt_text(r, 6);
  m.total = r.int64(7);
  m.unread = r.int64(8);
  m.total_threads = r.int64(9);
  m.unread_threads = r.int64(10);
  return m;
}
}  // namespace

std::vector<Mailbox> MailStore::mailboxes(const std::string& account_id) {
  std::vector<Mailbox> out;
  for (const Row& r : db_.query(
           std::string(kMailboxColumns) + "WHERE account_id = ? ORDER BY sort_order, name, id",
           account_id))
    out.push_back(load_mailbox(r));
  return out;
}

std::optional<Mailbox> MailStore::mailbox(const std::string& mailbox_id) {
  auto n = parse_id(mailbox_id, 'b');
  if (!n) return std::nullopt;
  auto r = db_.query_one(std::string(kMailboxColumns) + "WHERE id = ?", *n);
  if (!r) return std::nullopt;
  return load_mailbox(*r);
}

std::optional<std::string> MailStore::mailbox_by_role(const std::string& account_id,
                                                      const std::string& role) {
  auto r = db_.query_one("SELECT id FROM mailboxes WHERE account_id = ? AND role = ? LIMIT 1",
                         account_id, role);
  if (!r) return std::nullopt;
  return bid(r->int64(0));
}

std::string MailStore::create_mailbox(const std::string& account_id, const std::string& name,
                                      const std::optional<std::string>& parent_id,
                                      const std::optional<std::string>& role,
                                      const std::optional<std::string>& color) {
  std::optional<std::int64_t> parent;
  if (parent_id) parent = parse_id(*parent_id, 'b');
  auto next = db_.query_one(
      "SELECT COALESCE(MAX(sort_order), 0) + 10 FROM mailboxes WHERE account_id = ? AND "
      "role IS NULL",
      account_id);
  // New folders go ten after the highest folder without a role, but not below 100. With a highest
  // order of 120 the result is 130; with no such folder the query gives 0 + 10 = 10, which is
  // raised to 100.
  std::int64_t order = std::max<std::int64_t>(next ? next->int64(0) : 10, 100);
  db_.execute(
      "INSERT INTO mailboxes(account_id, name, role, parent_id, sort_order, color) VALUES (?, ?, "
      "?, ?, ?, ?)",
      account_id, name, role, parent, order, color);
  // Read straight after the insert, because a further insert on this connection would replace the
  // value.
  std::string id = bid(db_.last_insert_rowid());
  changed(account_id, {"Mailbox"});
  return id;
}

void MailStore::rename_mailbox(const std::string& mailbox_id, const std::string& name) {
  auto m = mailbox(mailbox_id);
  if (!m) return;
  // Dereferencing the parsed id is valid here because mailbox() found a row, which it can do only
  // after the same parse succeeded.
  db_.execute("UPDATE mailboxes SET name = ? WHERE id = ?", name, *parse_id(mailbox_id, 'b'));
  changed(m->account_id, {"Mailbox"});
}

void MailStore::set_mailbox_parent(const std::string& mailbox_id,
                                   const std::optional<std::string>& parent) {
  auto m = mailbox(mailbox_id);
  if (!m) return;
  std::optional<std::int64_t> p;
  if (parent) p = parse_id(*parent, 'b');
  db_.execute("UPDATE mailboxes SET parent_id = ? WHERE id = ?", p, *parse_id(mailbox_id, 'b'));
  changed(m->account_id, {"Mailbox"});
}

void MailStore::set_mailbox_color(const std::string& mailbox_id,
                                  const std::optional<std::string>& color) {
  auto m = mailbox(mailbox_id);
  if (!m) return;
  db_.execute("UPDATE mailboxes SET color = ? WHERE id = ?", color, *parse_id(mailbox_id, 'b'));
  changed(m->account_id, {"Mailbox"});
}

void MailStore::set_mailbox_sort_order(const std::string& mailbox_id, std::int64_t order) {
  auto m = mailbox(mailbox_id);
  if (!m) return;
  db_.execute("UPDATE mailboxes SET sort_order = ? WHERE id = ?", order,
              *parse_id(mailbox_id, 'b'));
  changed(m->account_id, {"Mailbox"});
}

void MailStore::destroy_mailbox(const std::string& mailbox_id) {
  auto m = mailbox(mailbox_id);
  if (!m) return;
  std::int64_t n = *parse_id(mailbox_id, 'b');
  // Moving children, rescuing messages and deleting rows belong together: stopping halfway could
  // leave folders or messages pointing at a folder that is gone.
  db_.transaction([&] {
    auto inbox = mailbox_by_role(m->account_id, "inbox");
    std::optional<std::int64_t> parent;
    if (m->parent_id) parent = parse_id(*m->parent_id, 'b');
    // Children move up one level. When the destroyed folder was itself at the top, parent is empty
    // and they become top-level folders.
    db_.execute("UPDATE mailboxes SET parent_id = ? WHERE parent_id = ?", parent, n);
    // Without an inbox, or when the inbox itself is destroyed, there is nowhere to move messages,
    // so the memberships are simply deleted below.
    if (inbox && *inbox != mailbox_id) {
      std::int64_t in = *parse_id(*inbox, 'b');
      // Messages held only by this folder keep living in the inbox.
      db_.execute(
          "INSERT OR IGNORE INTO email_mailboxes(mailbox_id, email_id, received_at, seen) "
          "SELECT ?, em.email_id, em.received_at, em.seen FROM email_mailboxes em WHERE "
          "em.mailbox_id = ? AND NOT EXISTS (SELECT 1 FROM email_mailboxes o WHERE o.email_id = "
          "em.email_id AND o.mailbox_id <> ?)",
          in, n, n);
    }
    // Must follow the copy into the inbox, which reads these rows to find the messages held
    // nowhere else.
    db_.execute("DELETE FROM email_mailboxes WHERE mailbox_id = ?", n);
    db_.execute("DELETE FROM mailboxes WHERE id = ?", n);
  });
  // Folder-limited grants lose the folder.
  for (Share s : shares_of_owner(m->account_id)) {
    auto it = std::find(s.folders.begin(), s.folders.end(), mailbox_id);
    if (it == s.folders.end()) continue;
    s.folders.erase(it);
    if (s.folders.empty()) {
      remove_share(s.owner_id, s.delegate_id);  // an emptied scope must not widen to everything
    } else {
      set_share(s);
    }
  }
  // Memberships changed along with the folder, so Email and Thread are reported as well as
  // Mailbox.
  changed(m->account_id, {"Mailbox", "Email", "Thread"});
}

}  // namespace workspace::mail
