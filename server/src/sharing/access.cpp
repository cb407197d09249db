/*
 * Answers what a user may read in an account and which sender addresses they may use. Rights::of
 * ties a user to one account, and the reading checks and sender checks then work from that object.
 * Sender checks look up addresses anew in the user store, and a refusal comes back as text, with
 * an empty optional meaning allowed.
 */
#include "sharing/access.h"

#include <algorithm>

namespace workspace::sharing {

Rights Rights::of(mail::MailStore& store, const User& user, const std::string& account_id) {
  return Rights(user.id, account_id, store.access(user.id, account_id));
}

// One visible mailbox is enough, even if the message is also filed in others the user cannot see.
bool Rights::sees_email(const mail::EmailRow& email) const {
  if (!access_.read || email.account_id != account_id_) return false;
  return std::any_of(email.mailbox_ids.begin(), email.mailbox_ids.end(),
                     [&](const std::string& m) { return access_.sees_mailbox(m); });
}

bool Rights::may_read_blob(mail::MailStore& store, const std::string& blob_id) const {
  if (!access_.read) return false;
  if (auto upload = mail::parse_id(blob_id, 'u')) {
    if (!folder_limited()) return true;
    // An upload belongs to no folder, so a caller limited to some folders may read only what they
    // uploaded themselves. Without a recorded uploader the answer is no.
    auto r = store.db().query_one("SELECT user_id FROM blob_uploaders WHERE blob_id = ?", *upload);
    return r && r->text(0) == user_id_;
  }
  // Any other blob is part of a message and is readable exactly when that message is.
  auto email_id = mail::MailStore::blob_email(blob_id);
  if (!email_id) return false;
  auto email = store.email(*email_id);
  return email && sees_email(*email);
}

// Ids that are not uploads are ignored; recording the same upload again replaces the earlier user.
void record_upload(Database& db, const std::string& blob_id, const std::string& user_id) {
  if (auto n = mail::parse_id(blob_id, 'u'))
    db.execute("INSERT OR REPLACE INTO blob_uploaders(blob_id, user_id) VALUES (?, ?)", *n,
               user_id);
}

namespace {

std::vector<std::string> addresses_of(const User& user) {
  std::vector<std::string> out{user.email};
  out.insert(out.end(), user.aliases.begin(), user.aliases.end());
  return out;
}

// `list` must hold normalized addresses, as only `address` is normalized here. An empty address
// never matches.
bool listed(const std::vector<std::string>& list, const std::string& address) {
  std::string a = normalize_address(address);
  return !a.empty() && std::find(list.begin(), list.end(), a) != list.end();
}

}  // namespace

std::vector<std::string> sendable_addresses(App& app, const User& user, const Rights& rights) {
  if (!rights.sends()) return {};
  // Reads the user again so that a change of aliases since `user` was loaded counts; the passed
  // copy serves only if the lookup finds nothing.
  if (rights.own()) {
    auto fresh = app.users().by_id(user.id);
    return addresses_of(fresh ? *fresh : user);
  }
  auto owner = app.users().by_id(rights.account_id());
  if (!owner) return {};
  return addresses_of(*owner);
}

std::optional<std::string> check_senders(App& app, const User& user, const Rights& rights,
                                         const mime::ParsedMessage& message,
                                         const std::string& envelope_from) {
  if (!rights.sends()) return "You may not send from this mailbox.";
  std::vector<std::string> allowed = sendable_addresses(app, user, rights);
  // Needed before the loop, which would let a message with no From address through.
  if (message.from.empty()) return "The message has no From address.";
  for (const auto& a : message.from)
    if (!listed(allowed, a.email)) return "You may not send as " + a.email + ".";
  if (!listed(allowed, envelope_from)) return "You may not use that envelope sender.";
  if (message.sender.size() > 1) return "A message names one Sender at most.";
  if (!message.sender.empty()) {
    const std::string& sender = message.sender.front().email;
    auto fresh = app.users().by_id(user.id);
    std::vector<std::string> own = addresses_of(fresh ? *fresh : user);
    // On behalf of the owner the Sender is the user; sending as the owner (or
    // from the own account) it is an address the user may send as.
    bool ok = rights.on_behalf() ? listed(own, sender) : listed(allowed, sender);
    if (!ok) return "You may not name " + sender + " as the sender.";
  }
  return std::nullopt;
}

}  // namespace workspace::sharing
