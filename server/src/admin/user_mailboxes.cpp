#include "admin/endpoints.h"
#include "mail/service.h"

namespace workspace::admin {

// The folders of a user's mailbox, for limiting a grant to some of them; a
// system folder carries its role, so the console names it in its own language.
Json user_mailboxes(http::JsonCall& call) {
  User user = tenant_user(call, call.request.matches[1].str());
  auto& store = mail::service(call.app).store();
  store.ensure_account(user.id);
  Json list = Json::array();
  for (const auto& box : store.mailboxes(user.id))
    list.push_back(
        {{"id", box.id}, {"name", box.name}, {"role", box.role ? Json(*box.role) : Json(nullptr)}});
  return {{"mailboxes", list}};
}

}  // namespace workspace::admin
