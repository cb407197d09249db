#pragma once

// The JSON form of an e-mail for Email/get, and the Email/set and
// EmailSubmission/set methods.

#include <string>
#include <vector>

#include "jmap/methods.h"
#include "mail/mail_store.h"

namespace workspace::jmap {

struct EmailFetch {
  std::vector<std::string> properties;
  bool text_values = false;
  bool html_values = false;
  std::int64_t max_value_bytes = 0;  // 0 = whole values
};

std::vector<std::string> default_email_properties();
Json email_json(const mail::EmailRow& row, const EmailFetch& fetch, mail::MailStore& store);

Json email_set(const Json& args, RequestContext& ctx);
Json email_submission_set(const Json& args, RequestContext& ctx);

// Addresses the user may send from in the account (own addresses and aliases
// in the own account; the owner's addresses when the share allows sending).
std::vector<std::string> sendable_addresses(RequestContext& ctx, const std::string& account_id);

}  // namespace workspace::jmap
