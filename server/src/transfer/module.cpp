// The transfer-link module: its endpoints and the sweeper's start and stop.

#include "transfer/routes.h"
#include "transfer/transfer_service.h"

namespace workspace::transfer {

namespace {

const RouteRegistrar registrar({
    .name = "transfer",
    .install =
        [](Router& router, App& app) {
          service(app);  // made before any request thread needs it
          // Removes rows and files alike; the transfer_links table has no foreign key that would
          // do it.
          app.hooks().user_deleting.push_back(
              [](App& a, const User& u) { service(a).store().drop_user(u.id); });
          router.Post("/share/upload", [&app](const httplib::Request& req, httplib::Response& res,
                                              const httplib::ContentReader& reader) {
            upload(app, req, res, reader);
          });
          // Group 1 is the token download() reads as req.matches[1]. The file name after it is
          // optional and ignored: /share/f/abc and /share/f/abc/x.pdf lead to the same link.
          router.Get(R"(/share/f/([A-Za-z0-9_-]+)(?:/[^/]*)?)",
                     [&app](const httplib::Request& req, httplib::Response& res) {
                       download(app, req, res);
                     });
        },
    .start = [](App& app) { service(app).start(); },
    .stop =
        [](App& app) {
          // `stopped` holds the service until stop() has returned; when it is empty there is
          // nothing to stop.
          if (auto stopped = app.drop_service<TransferService>()) stopped->stop();
        },
});

}  // namespace

}  // namespace workspace::transfer
