// Uploads (POST /jmap/upload/{accountId}): the body streams to a scratch file,
// then into the account's blobs.

#include "auth/auth.h"
#include "base/json.h"
#include "base/limits.h"
#include "http/body_file.h"
#include "http/connection.h"
#include "jmap/endpoints.h"
#include "jmap/mail_limits.h"
#include "mail/blob_expiry.h"
#include "mail/service.h"
#include "sharing/access.h"

namespace workspace::jmap {

namespace {

constexpr std::size_t kMaxUpload = limits::kMaxSizeUpload;

}  // namespace

void install_upload(Router& router, App& app) {
  // The body goes to a scratch file as it arrives and from there into the
  // database, so an upload never sits whole in the server's memory.
  router.Post(R"(/jmap/upload/([^/]+))", [&app](const httplib::Request& req, httplib::Response& res,
                                                const httplib::ContentReader& reader) {
    auto auth = require_auth(req, res, app);
    if (!auth) {
      if (auto* c = http::current_connection()) c->close_after_answer = true;
      return;
    }
    std::string account = req.matches[1];
    auto& store = mail::service(app).store();
    auto access = store.access(auth->user.id, account);
    if (!access.read) return http::refuse_unread(res, 404, "No such account.");
    if (!access.write) return http::refuse_unread(res, 403, "This mailbox is shared read-only.");
    http::TempFile file(app.data_dir() / "tmp");
    auto body = http::receive_to_file(reader, file.path(), kMaxUpload);
    if (body.outcome == http::ReceivedBody::Outcome::too_large)
      return http::refuse_unread(res, 413, "The file is too large.");
    if (body.outcome != http::ReceivedBody::Outcome::complete)
      return http::refuse_unread(res, 400, "The upload did not arrive whole.");
    std::string type = req.get_header_value("Content-Type");
    if (type.empty()) type = "application/octet-stream";
    mail::expire_upload_blobs(store.db(), app.now(), kUploadBlobLifetimeSeconds);
    std::string id = store.put_blob_file(account, type, file.path(), body.size);
    sharing::record_upload(store.db(), id, auth->user.id);
    send_json(res, 201,
              {{"accountId", account}, {"blobId", id}, {"type", type}, {"size", body.size}});
  });
}

}  // namespace workspace::jmap
