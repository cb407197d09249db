// Sharing a mailbox by its owner. A tenant administrator changes the same
// grants for any user of the tenant through the admin module
// (admin/grant_delegate.cpp and beside it).
//
//   GET  /jmap/delegates                 -> {delegates}   the caller's own mailbox
//   POST /jmap/delegates                 {email, canWrite, sendMode, folders}
//   POST /jmap/delegates/remove          {delegateId}

#include "http/endpoint.h"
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

const RouteRegistrar registrar({
    .name = "sharing",
    .install =
        [](Router& router, App& app) {
          // Who uploaded what: the user's own uploads, and rows of blobs that
          // went with their account.
          app.hooks().user_deleting.push_back([](App& a, const User& user) {
            a.db().execute(
                "DELETE FROM blob_uploaders WHERE user_id = ?"
                " OR blob_id IN (SELECT id FROM blobs WHERE account_id = ?)"
                " OR blob_id NOT IN (SELECT id FROM blobs)",
                user.id, user.id);
          });
          auto signed_in = [&app](http::JsonEndpoint fn) {
            return http::json_endpoint(app, http::Caller::signed_in, std::move(fn));
          };
          router.Get("/jmap/delegates", signed_in(my_delegates));
          router.Post("/jmap/delegates", signed_in(share_mine));
          router.Post("/jmap/delegates/remove", signed_in(unshare_mine));
        },
    .order = 165,
});

}  // namespace

}  // namespace workspace::sharing
