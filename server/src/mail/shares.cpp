// Mailbox shares of the mail store and the access rule built on them.

#include <algorithm>

#include "mail/mail_store.h"
#include "mail/store_util.h"

namespace workspace::mail {

using detail::json_or_null;

namespace {
// Reads the columns by position, so the order here must match kShareColumns below: 0 owner, 1
// delegate, 2 write flag, 3 send mode, 4 folders. Every query that feeds it starts from that text.
Share load_share(const Row& r) {
  Share s;
  s.owner_id = r.text(0);
  s.delegate_id = r.text(1);
  s.can_write = r.boolean(2);
  s.send_mode = r.text(3);
  Json f = json_or_null(r.text(4));
  // Empty or malformed JSON comes back as null and leaves the folder list empty. Array entries
  // that are not strings are skipped.
  if (f.is_array())
    for (const auto& x : f)
      if (x.is_string()) s.folders.push_back(x.get<std::string>());
  return s;
}
const char* kShareColumns =
    "SELECT owner_id, delegate_id, can_write, send_mode, folders FROM mail_shares ";
}  // namespace

std::vector<Share> MailStore::shares_of_owner(const std::string& owner_id) {
  std::vector<Share> out;
  for (const Row& r : db_.query(
           std::string(kShareColumns) + "WHERE owner_id = ? ORDER BY created_at, rowid", owner_id))
    out.push_back(load_share(r));
  return out;
}

std::vector<Share> MailStore::shares_for_delegate(const std::string& delegate_id) {
  std::vector<Share> out;
  for (const Row& r :
       db_.query(std::string(kShareColumns) + "WHERE delegate_id = ? ORDER BY created_at, rowid",
                 delegate_id))
    out.push_back(load_share(r));
  return out;
}

void MailStore::set_share(const Share& share) {
  std::string mode = share.send_mode;
  // Any mode other than the two named ones is stored as "none", which access() turns into no right
  // to send.
  if (mode != "as" && mode != "on_behalf") mode = "none";
  // Saving an existing owner and delegate pair updates its row but leaves created_at alone, so an
  // edited share keeps its place in both listings.
  db_.execute(
      "INSERT INTO mail_shares(owner_id, delegate_id, can_write, send_mode, folders, created_at) "
      "VALUES (?, ?, ?, ?, ?, CAST(strftime('%s','now') AS INTEGER)) ON CONFLICT(owner_id, "
      "delegate_id) DO UPDATE SET can_write = excluded.can_write, send_mode = excluded.send_mode, "
      "folders = excluded.folders",
      share.owner_id, share.delegate_id, share.can_write, mode, Json(share.folders).dump());
  if (on_delegation_) on_delegation_(share.delegate_id, share.owner_id);
}

bool MailStore::remove_share(const std::string& owner_id, const std::string& delegate_id) {
  int n = db_.execute("DELETE FROM mail_shares WHERE owner_id = ? AND delegate_id = ?", owner_id,
                      delegate_id);
  // The callback runs only when a row was really deleted; removing a share that does not exist
  // stays silent and returns false.
  if (n > 0 && on_delegation_) on_delegation_(delegate_id, owner_id);
  return n > 0;
}

void MailStore::remove_shares_of(const std::string& user_id) {
  // Shares the user gave and shares the user received are gathered before anything is deleted.
  // Each then goes through remove_share, so the callback runs for every pair.
  std::vector<Share> affected = shares_of_owner(user_id);
  for (const Share& s : shares_for_delegate(user_id)) affected.push_back(s);
  for (const Share& s : affected) remove_share(s.owner_id, s.delegate_id);
}

Access MailStore::access(const std::string& user_id, const std::string& account_id) {
  Access a;
  if (user_id == account_id) {
    a.own = a.read = a.write = a.send = true;
    a.send_mode = "as";
    return a;
  }
  // The account is the owner here and the user the delegate, so the arguments are bound in the
  // opposite order to the method's parameters.
  auto r = db_.query_one(std::string(kShareColumns) + "WHERE owner_id = ? AND delegate_id = ?",
                         account_id, user_id);
  if (!r) return a;
  Share s = load_share(*r);
  a.read = true;
  a.write = s.can_write;
  a.send = s.send_mode != "none";
  a.send_mode = s.send_mode;
  a.folders = s.folders;
  return a;
}

// The account itself comes first, then its delegates. Folder limits are not looked at, so a
// delegate who sees a single folder is listed too.
std::vector<std::string> MailStore::viewers(const std::string& account_id) {
  std::vector<std::string> out{account_id};
  for (const Row& r :
       db_.query("SELECT delegate_id FROM mail_shares WHERE owner_id = ?", account_id))
    out.push_back(r.text(0));
  return out;
}

}  // namespace workspace::mail
