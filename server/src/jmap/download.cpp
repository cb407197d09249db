// Downloads (GET /jmap/download/{accountId}/{blobId}/{name}).

#include "auth/auth.h"
#include "base/json.h"
#include "http/attachment.h"
#include "jmap/endpoints.h"
#include "mail/service.h"
#include "sharing/access.h"

namespace workspace::jmap {

// The account and blob segments must be non-empty, but the name may be empty; it only affects the
// file name offered, and the blob's own name then takes its place.
void install_download(Router& router, App& app) {
  router.Get(R"(/jmap/download/([^/]+)/([^/]+)/([^/]*))", [&app](const httplib::Request& req,
                                                                 httplib::Response& res) {
    auto auth = require_auth(req, res, app);
    if (!auth) return;
    std::string account = req.matches[1], blob_id = req.matches[2], name = req.matches[3];
    auto& store = mail::service(app).store();
    auto rights = sharing::Rights::of(store, auth->user, account);
    // A folder-limited delegate reaches only its own uploads and the blobs
    // of messages it can see.
    if (!rights.may_read_blob(store, blob_id)) return send_error(res, 404, "No such blob.");
    auto blob = store.blob(account, blob_id);
    // Gives the same answer as for a blob the caller may not read, so the two cases cannot be told
    // apart.
    if (!blob) return send_error(res, 404, "No such blob.");
    std::string type = blob->type.empty() ? "application/octet-stream" : blob->type;
    // For ids starting with p, text/plain becomes "text/plain; charset=utf-8"; a type that already
    // names a charset is kept.
    if (type.rfind("text/", 0) == 0 && type.find("charset") == std::string::npos &&
        blob_id[0] == 'p')
      type += "; charset=utf-8";
    res.set_header("Content-Disposition",
                   http::attachment_disposition(name.empty() ? blob->name : name));
    // The browser may reuse the bytes for an hour, but shared caches must not store them.
    res.set_header("Cache-Control", "private, max-age=3600");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content(blob->bytes, type);
  });
}

}  // namespace workspace::jmap
