#pragma once

// Mailbox/set in pieces: mailbox_set.cpp checks the account and assembles the
// answer; create, update and destroy each have a file of their own.

#include <optional>
#include <string>
#include <vector>

#include "jmap/mail_common.h"
#include "jmap/set_response.h"
#include "mail/mail_store.h"

namespace workspace::jmap {

// What the pieces of one Mailbox/set call share.
struct MailboxSet {
  RequestContext& ctx;
  const std::string& account;
  const mail::Access& access;
  mail::MailStore& store;
  SetResponse& out;

  // A name is 1 to kMaxSizeMailboxName octets, as the session announces.
  // Null when `name` is one; else the SetError.
  static Json name_error(const Json& name);
  // Whether `value` (null, or a visible folder of the account) may be a
  // parent; sets `parent` to the resolved id.
  bool parent_ok(const Json& value, std::optional<std::string>& parent) const;
};

void create_mailboxes(const Json& create, MailboxSet& call);
void update_mailboxes(const Json& update, MailboxSet& call);
void destroy_mailboxes(const std::vector<std::string>& ids, bool remove_emails, MailboxSet& call);

}  // namespace workspace::jmap
