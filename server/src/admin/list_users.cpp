/*
 * Answers with the users of the caller's tenant, their aliases and their mailbox usage. Usage is
 * fetched separately for each user, so the work grows with the tenant's size.
 */
#include "admin/endpoints.h"
#include "mail/usage.h"

namespace workspace::admin {

Json list_users(http::JsonCall& call) {
  Json users = Json::array();
  for (const User& u : call.app.users().in_tenant(call.user().tenant_id)) {
    mail::AccountUsage usage = mail::account_usage(call.app.db(), u.id);
    users.push_back({{"id", u.id},
                     {"email", u.email},
                     {"isAdmin", u.is_admin},
                     {"messageCount", usage.messages},
                     {"storageBytes", usage.bytes},
                     {"aliases", u.aliases}});
  }
  return {{"users", users}};
}

}  // namespace workspace::admin
