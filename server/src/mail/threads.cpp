// Threads of the mail store. A message joins the thread of any message id it
// carries or names (In-Reply-To, References), in whichever order they arrive;
// a message that names two threads joins them into the older one.

#include <algorithm>

#include "mail/mail_store.h"
#include "mail/store_util.h"

namespace workspace::mail {

// Lookup, merge and recording of the ids share one transaction, so no other state shows a
// half-merged thread. With no refs, or none known yet, the message gets a new thread.
std::int64_t MailStore::assign_thread(const std::string& account_id,
                                      const std::vector<std::string>& refs) {
  return db_.transaction([&] {
    std::vector<std::int64_t> found;
    for (const auto& r : refs) {
      auto t = db_.query_one("SELECT thread_id FROM thread_refs WHERE account_id = ? AND msgid = ?",
                             account_id, r);
      // Several refs often lead to the same thread; each thread is kept once so that it is merged
      // only once.
      if (t && std::find(found.begin(), found.end(), t->int64(0)) == found.end())
        found.push_back(t->int64(0));
    }
    std::int64_t thread = 0;
    if (found.empty()) {
      db_.execute("INSERT INTO threads(account_id) VALUES (?)", account_id);
      thread = db_.last_insert_rowid();
    } else {
      // The lowest row id counts as the oldest thread. If the refs lead to 12, 7 and 12, found is
      // {12, 7}: 7 stays, the rows of 12 are moved to 7, and thread 12 is deleted.
      thread = *std::min_element(found.begin(), found.end());
      for (std::int64_t other : found) {
        if (other == thread) continue;
        db_.execute("UPDATE emails SET thread_id = ? WHERE thread_id = ? AND account_id = ?",
                    thread, other, account_id);
        db_.execute("UPDATE email_mailboxes SET thread_id = ? WHERE thread_id = ?", thread, other);
        db_.execute("UPDATE thread_refs SET thread_id = ? WHERE thread_id = ? AND account_id = ?",
                    thread, other, account_id);
        db_.execute("DELETE FROM threads WHERE id = ? AND account_id = ?", other, account_id);
      }
    }
    // Ids already on record are ignored, since the merge above has pointed them at this thread.
    // New ones are remembered even if their message has not arrived, so a later arrival finds the
    // thread.
    for (const auto& r : refs)
      db_.execute(
          "INSERT OR IGNORE INTO thread_refs(account_id, msgid, thread_id) VALUES (?, ?, ?)",
          account_id, r, thread);
    return thread;
  });
}

// An id that does not parse gives an empty list, just like a thread without messages. Equal
// arrival times are ordered by row id.
std::vector<std::string> MailStore::thread_emails(const std::string& thread_id) {
  std::vector<std::string> out;
  auto n = parse_id(thread_id, 't');
  if (!n) return out;
  for (const Row& r :
       db_.query("SELECT id FROM emails WHERE thread_id = ? ORDER BY received_at, id", *n))
    out.push_back(detail::mid(r.int64(0)));
  return out;
}

std::optional<std::string> MailStore::thread_account(const std::string& thread_id) {
  auto n = parse_id(thread_id, 't');
  if (!n) return std::nullopt;
  auto r = db_.query_one("SELECT account_id FROM threads WHERE id = ?", *n);
  if (!r) return std::nullopt;
  return r->text(0);
}

}  // namespace workspace::mail
