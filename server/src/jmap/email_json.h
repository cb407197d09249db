#pragma once

// The JSON form of an e-mail for Email/get, and the Email/set and
// EmailSubmission/set methods.

#include <string>
#include <vector>

#include "jmap/mail_common.h"
#include "jmap/methods.h"
#include "mail/mail_store.h"
#include "sharing/access.h"

namespace workspace::jmap {

struct EmailFetch {
  std::vector<std::string> properties;
  std::vector<std::string> body_properties;
  bool text_values = false;
  bool html_values = false;
  bool all_values = false;
  std::int64_t max_value_bytes = 0;  // 0 = whole values
};

std::vector<std::string> default_email_properties();
std::vector<std::string> default_body_properties();
// Reads `properties`, `bodyProperties` and the body value arguments of an
// Email/get; invalidArguments for a property the server does not know, and
// for the server's own ("kiv:") ones unless the request uses their capability.
EmailFetch email_fetch(const Json& args, const CallContext* call);
Json email_json(const mail::EmailRow& row, const EmailFetch& fetch, mail::MailStore& store);

Json email_set(const Json& args, RequestContext& ctx);
Json email_submission_set(const Json& args, RequestContext& ctx);

// Builds and stores a new e-mail from an Email/set create object; returns
// the new id, or an empty string with `error` set to the SetError.
std::string create_email(const Json& obj, const sharing::Rights& rights, RequestContext& ctx,
                         Json& error);

// Applies one Email/set patch; returns a SetError or null.
Json apply_email_patch(const mail::EmailRow& e, const Json& patch, const sharing::Rights& rights,
                       RequestContext& ctx);

// Addresses the user may send from in the account (own addresses and aliases
// in the own account; the owner's addresses when the share allows sending).
std::vector<std::string> sendable_addresses(RequestContext& ctx, const std::string& account_id);

}  // namespace workspace::jmap
