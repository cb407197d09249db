// The JMAP module: its HTTP endpoints (one file each, jmap/endpoints.h) and
// the mail module's hooks into the App.

#include "app/app.h"
#include "app/router.h"
#include "jmap/endpoints.h"
#include "mail/service.h"

namespace workspace::jmap {

namespace {

void install(Router& router, App& app) {
  mail::service(app);  // made before any request thread needs it
  app.hooks().user_created.push_back(
      [](App& a, const User& u) { mail::service(a).store().ensure_account(u.id); });
  app.hooks().user_deleting.push_back(
      [](App& a, const User& u) { mail::service(a).store().drop_account(u.id); });

  install_session(router, app);
  install_api(router, app);
  install_upload(router, app);
  install_download(router, app);
  install_event_source(router, app);
}

RouteRegistrar routes({
    .name = "jmap",
    .install = install,
    .start = {},
    .stop = [](App& app) { mail::drop_service(app); },
    .order = 50,
});

}  // namespace

}  // namespace workspace::jmap
