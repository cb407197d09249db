// The domains module: its endpoints (endpoints.h), the DKIM signing of mail
// that leaves the server, and the demo domain's key.

#include "delivery/outgoing.h"
#include "domains/endpoints.h"

namespace workspace::domains {

namespace {

const RouteRegistrar registrar({
    .name = "domains",
    .install =
        [](Router& router, App& app) {
          auto for_admins = [&app](http::JsonEndpoint fn) {
            return http::json_endpoint(app, http::Caller::tenant_admin, std::move(fn));
          };
          router.Get("/admin/domains", for_admins(list_domains));
          router.Post("/admin/domains", for_admins(create_domain));
          router.Post("/admin/domains/verify", for_admins(verify_domain));
          router.Post("/admin/domains/delete", for_admins(delete_domain));
          router.Post("/admin/domains/dkim/rotate", for_admins(rotate_dkim));
          router.Get("/admin/security/checks", for_admins(security_checks));
          // Mail the server sends from a verified domain is signed with its key.
          delivery::add_outgoing_step(app, [](App& sender, delivery::OutgoingMessage& message) {
            message.raw = dkim_sign_message(sender, message.mail_from, message.raw);
          });
        },
    .order = 167,
});

// The demo domains are verified; with a key their mail (sign-up codes
// included) is signed.
const DemoSeedRegistrar seed({
    .name = "domains.dkim",
    .run =
        [](App& app) {
          app.db().transaction([&] {
            for (const Row& r : app.db().query("SELECT name FROM domains WHERE verified = 1")) {
              std::string name = r.text(0);
              if (!current_dkim_key(app, name)) create_dkim_key(app, name);
            }
          });
        },
    .order = 150,
});

}  // namespace

}  // namespace workspace::domains
