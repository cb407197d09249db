#include "admin/audit.h"
#include "admin/endpoints.h"
#include "mail/usage.h"

namespace workspace::admin {

// Everything of the account goes in one transaction with its audit entry:
// the hooks of every module drop its data (mail, contacts, events, filters,
// settings, grants both ways, memberships, tokens, scheduled sends, ...).
// Later mail to the address is refused like mail to any unknown address.
Json delete_user(http::JsonCall& call) {
  User user = tenant_user(call, call.request.matches[1].str());
  if (user.id == call.user().id) throw http::HttpError(409, "You cannot delete your own account.");
  call.app.db().transaction([&] {
    mail::AccountUsage usage = mail::account_usage(call.app.db(), user.id);
    call.app.delete_user(user.id);
    audit(call.app, call.user(), "user.delete", user.email,
          "messages=" + std::to_string(usage.messages) + " bytes=" + std::to_string(usage.bytes));
  });
  call.app.change_hub().end_user(user.id);
  return Json::object();
}

}  // namespace workspace::admin
