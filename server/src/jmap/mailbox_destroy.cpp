// Mailbox/set's destroy.

#include "jmap/mailbox_set.h"

namespace workspace::jmap {

void destroy_mailboxes(const std::vector<std::string>& ids, bool remove_emails, MailboxSet& call) {
  auto& [ctx, account, access, store, out] = call;
  for (const auto& id : ids) {
    auto m = store.mailbox(id);
    // A folder of another account, or one hidden from the delegate, gets the same answer as a
    // missing one, so its existence is not revealed.
    if (!m || m->account_id != account || !access.sees_mailbox(id)) {
      out.not_destroyed[id] = set_error("notFound");
      continue;
    }
    if (m->role) {
      out.not_destroyed[id] = set_error("forbidden", "System folders cannot be deleted.");
      continue;
    }
    if (remove_emails) {
      mail::EmailQuery q;
      q.in_mailbox = id;
      q.limit = 1000000;
      auto held = store.query(account, q);
      // An email that is also in another folder is kept. This must run before destroy_mailbox,
      // while the folder can still be queried.
      for (const auto& e : store.emails(held.ids))
        if (e.mailbox_ids.size() == 1) store.destroy_email(e.id);
    }
    store.destroy_mailbox(id);
    out.destroyed.push_back(id);
  }
}

}  // namespace workspace::jmap
