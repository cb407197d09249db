// The administration module: its endpoints (endpoints.h), the groups' list
// addresses (claimed like aliases, expanded by delivery) and what a deleted
// user leaves in its tables.

#include "admin/endpoints.h"
#include "admin/groups.h"

namespace workspace::admin {

namespace {

// Registers the module when the program's static objects are constructed; the install function
// then runs with a router and an App to add the hook and the routes.
const RouteRegistrar registrar({
    .name = "admin",
    .install =
        [](Router& router, App& app) {
          group_store::register_addresses();
          // Unlike the list addresses, this is added to the given App's own hooks on each install.
          // It receives the App as an argument, so it does not depend on the captured one.
          app.hooks().user_deleting.push_back([](App& a, const User& user) {
            a.db().execute("DELETE FROM admin_group_members WHERE user_id = ?", user.id);
          });
          // Wraps an endpoint so that it is served with the tenant_admin caller requirement.
          // Register new routes through it too; the endpoints here do not check the caller's role
          // themselves.
          auto for_admins = [&app](http::JsonEndpoint fn) {
            return http::json_endpoint(app, http::Caller::tenant_admin, std::move(fn));
          };
          router.Get("/admin/users", for_admins(list_users));
          router.Post("/admin/users", for_admins(create_user));
          router.Post("/admin/users/password", for_admins(reset_password));
          router.Post("/admin/users/admin", for_admins(set_user_admin));
          router.Post("/admin/users/alias", for_admins(add_alias));
          router.Post("/admin/users/alias/remove", for_admins(remove_alias));
          // The group captures one path segment, which the endpoint reads as matches[1]; [^/]+
          // keeps it from running on into /mailboxes.
          router.Get(R"(/admin/users/([^/]+)/mailboxes)", for_admins(user_mailboxes));
          router.Delete(R"(/admin/users/([^/]+))", for_admins(delete_user));

          router.Get("/admin/groups", for_admins(list_groups));
          router.Post("/admin/groups", for_admins(create_group));
          router.Post("/admin/groups/name", for_admins(rename_group));
          router.Post("/admin/groups/address", for_admins(set_group_address));
          router.Post("/admin/groups/members", for_admins(add_group_member));
          router.Post("/admin/groups/members/remove", for_admins(remove_group_member));
          router.Delete(R"(/admin/groups/([^/]+))", for_admins(delete_group));

          router.Get(R"(/admin/delegates/([^/]+))", for_admins(list_delegates));
          router.Post("/admin/delegates", for_admins(grant_delegate));
          router.Post("/admin/delegates/remove", for_admins(revoke_delegate));

          router.Get("/admin/audit", for_admins(list_audit));
        },
    .order = 166,
});

}  // namespace

}  // namespace workspace::admin
