#pragma once

// The one access model for delegation. A grant (mail::Share) lets a delegate
// read an owner's mailbox, optionally write to it, send as or on behalf of
// the owner, and may be limited to some folders. Every JMAP method, download
// and mail action asks these rules rather than looking at a grant itself:
//
//   auto rights = sharing::Rights::of(store, user, account_id);
//   if (!rights.sees_email(row)) ... notFound
//   if (!rights.may_change_account_objects()) ... forbidden
//
// Grants are stored by the mail store (mail::MailStore::set_share, ...).

#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "mail/mail_store.h"
#include "mime/message.h"

namespace workspace::sharing {

class Rights {
 public:
  Rights() = default;
  Rights(std::string user, std::string account, mail::Access granted)
      : user_id_(std::move(user)), account_id_(std::move(account)), access_(std::move(granted)) {}
  // The rights of `user` on `account_id` (none when there is no grant).
  static Rights of(mail::MailStore& store, const User& user, const std::string& account_id);

  const mail::Access& access() const { return access_; }
  const std::string& account_id() const { return account_id_; }
  bool own() const { return access_.own; }
  bool reads() const { return access_.read; }
  bool writes() const { return access_.write; }
  bool sends() const { return access_.send; }
  bool on_behalf() const { return !access_.own && access_.send_mode == "on_behalf"; }
  // The grant names some folders only.
  bool folder_limited() const { return !access_.folders.empty(); }

  bool sees_mailbox(const std::string& mailbox_id) const {
    return access_.sees_mailbox(mailbox_id);
  }
  // The e-mail belongs to the account and lies in at least one visible folder.
  bool sees_email(const mail::EmailRow& email) const;
  // Objects that span the whole account (categories, whose destruction touches
  // every message) change only with write access to the whole mailbox.
  bool may_change_account_objects() const { return access_.write && access_.folders.empty(); }

  // Whether the blob may be read: an uploaded blob by the owner, by a delegate
  // with the whole mailbox, or by the delegate that uploaded it; the raw
  // message or a part of it when the e-mail is visible.
  bool may_read_blob(mail::MailStore& store, const std::string& blob_id) const;

 private:
  std::string user_id_;
  std::string account_id_;
  mail::Access access_;
};

// Records who uploaded a blob, so a folder-limited delegate reaches its own
// uploads but not the owner's.
void record_upload(Database& db, const std::string& blob_id, const std::string& user_id);

// Addresses the user may put in From (and use as the envelope sender) when
// sending from the account: the user's own address and aliases in the own
// account; the owner's addresses in a shared account with a send right.
std::vector<std::string> sendable_addresses(App& app, const User& user, const Rights& rights);

// Checks the From and Sender headers and the envelope sender of a message the
// user submits from the account. Returns a description of the refusal, or
// nothing when the message may go out. On behalf of an owner, Sender must be
// one of the user's own addresses (the server adds it when missing).
std::optional<std::string> check_senders(App& app, const User& user, const Rights& rights,
                                         const mime::ParsedMessage& message,
                                         const std::string& envelope_from);

}  // namespace workspace::sharing
