// Sharing a mailbox: by its owner, and by a tenant administrator for any user
// of the tenant. Both change the same grants (sharing/delegates.h).
//
//   GET  /jmap/delegates                 -> {delegates}   the caller's own mailbox
//   POST /jmap/delegates                 {email, canWrite, sendMode, folders}
//   POST /jmap/delegates/remove          {delegateId}
//   GET  /admin/delegates/<owner id>     -> {delegates}
//   POST /admin/delegates                {ownerId, delegateId, canWrite, sendMode, folders}
//   POST /admin/delegates/remove         {ownerId, delegateId}
//   GET  /admin/users/<id>/mailboxes     -> {mailboxes: [{id, name}]}

#include "http/endpoint.h"
#include "mail/service.h"
#include "sharing/delegates.h"

namespace workspace::sharing {

namespace {

using http::HttpError;

Json my_delegates(http::JsonCall& call) {
  return {{"delegates", delegates_json(call.app, call.user().id)}};
}

Json share_mine(http::JsonCall& call) {
  std::string email = normalize_address(http::required_text(call.body, "email"));
  auto delegate = email.empty() ? std::nullopt : call.app.users().by_address(email);
  // Unknown and outside addresses answer alike: no one learns who exists elsewhere.
  if (!delegate || delegate->tenant_id != call.user().tenant_id)
    throw HttpError(400, "No colleague in your organisation has that address.");
  store_grant(call.app, grant_from(call.app, call.user(), *delegate, call.body));
  return Json::object();
}

Json unshare_mine(http::JsonCall& call) {
  std::string delegate = http::required_text(call.body, "delegateId");
  if (!revoke_grant(call.app, call.user().id, delegate))
    throw HttpError(404, "That colleague has no access to your mailbox.");
  return Json::object();
}

// A user of the administrator's tenant.
User tenant_user(http::JsonCall& call, const std::string& id) {
  auto user = call.app.users().by_id(id);
  if (!user || user->tenant_id != call.user().tenant_id) throw HttpError(404, "No such user.");
  return *user;
}

Json owner_delegates(http::JsonCall& call) {
  User owner = tenant_user(call, call.request.matches[1].str());
  return {{"delegates", delegates_json(call.app, owner.id)}};
}

Json admin_grant(http::JsonCall& call) {
  User owner = tenant_user(call, http::required_text(call.body, "ownerId"));
  User delegate = tenant_user(call, http::required_text(call.body, "delegateId"));
  store_grant(call.app, grant_from(call.app, owner, delegate, call.body));
  return Json::object();
}

Json admin_revoke(http::JsonCall& call) {
  User owner = tenant_user(call, http::required_text(call.body, "ownerId"));
  if (!revoke_grant(call.app, owner.id, http::required_text(call.body, "delegateId")))
    throw HttpError(404, "That user has no access to this mailbox.");
  return Json::object();
}

Json user_mailboxes(http::JsonCall& call) {
  User user = tenant_user(call, call.request.matches[1].str());
  auto& store = mail::service(call.app).store();
  store.ensure_account(user.id);
  Json list = Json::array();
  for (const auto& box : store.mailboxes(user.id))
    list.push_back({{"id", box.id}, {"name", box.name}});
  return {{"mailboxes", list}};
}

const RouteRegistrar registrar({
    .name = "sharing",
    .install =
        [](Router& router, App& app) {
          auto signed_in = [&app](http::JsonEndpoint fn) {
            return http::json_endpoint(app, http::Caller::signed_in, std::move(fn));
          };
          auto admin = [&app](http::JsonEndpoint fn) {
            return http::json_endpoint(app, http::Caller::tenant_admin, std::move(fn));
          };
          router.Get("/jmap/delegates", signed_in(my_delegates));
          router.Post("/jmap/delegates", signed_in(share_mine));
          router.Post("/jmap/delegates/remove", signed_in(unshare_mine));
          router.Get(R"(/admin/delegates/([^/]+))", admin(owner_delegates));
          router.Post("/admin/delegates", admin(admin_grant));
          router.Post("/admin/delegates/remove", admin(admin_revoke));
          router.Get(R"(/admin/users/([^/]+)/mailboxes)", admin(user_mailboxes));
        },
    .order = 165,
});

}  // namespace

}  // namespace workspace::sharing
