// POST /share/upload?name=<file name>&days=<1|7|30|90>
//
// The body is the file. It is streamed to disk; the answer is the link:
// {url, filename, size, expiresAt}. A file over the size cap, or one that
// would take the user's links past their quota, is refused before a byte of
// it is read when its Content-Length says so, and as soon as it grows too
// large otherwise.

#include <algorithm>

#include "auth/auth.h"
#include "base/json.h"
#include "base/limits.h"
#include "http/body_file.h"
#include "http/connection.h"
#include "transfer/routes.h"
#include "transfer/transfer_service.h"

namespace workspace::transfer {

namespace {

std::string megabytes(std::uint64_t bytes) {
  return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB";
}

std::optional<int> days_of(const httplib::Request& req) {
  if (!req.has_param("days")) return 7;
  std::string text = req.get_param_value("days");
  for (int d : limits::kTransferDays)
    if (text == std::to_string(d)) return d;
  return std::nullopt;
}

}  // namespace

void upload(App& app, const httplib::Request& req, httplib::Response& res,
            const httplib::ContentReader& reader) {
  auto auth = require_auth(req, res, app);
  if (!auth) {
    if (auto* c = http::current_connection()) c->close_after_answer = true;
    return;
  }
  const auto& options = app.options();
  std::string name = clean_file_name(req.get_param_value("name"));
  if (name.empty()) return http::refuse_unread(res, 400, "Give the file a name.");
  auto days = days_of(req);
  if (!days) return http::refuse_unread(res, 400, "A link lasts 1, 7, 30 or 90 days.");

  auto& transfers = service(app);
  const std::uint64_t used = transfers.store().used_bytes(auth->user.id, app.now());
  const std::uint64_t room =
      options.transfer_quota_bytes - std::min(used, options.transfer_quota_bytes);
  const std::string quota_text = "Your transfer links already hold " + megabytes(used) + " of " +
                                 megabytes(options.transfer_quota_bytes) +
                                 "; remove old links or wait for them to expire.";
  const std::string cap_text = "That file is too large for a transfer link (at most " +
                               megabytes(options.transfer_max_bytes) + ").";
  if (auto length = http::declared_length(req)) {
    if (*length > options.transfer_max_bytes) return http::refuse_unread(res, 413, cap_text);
    if (*length > room) return http::refuse_unread(res, 507, quota_text);
  }

  http::TempFile file(transfers.store().scratch_folder());
  const std::uint64_t limit = std::min(options.transfer_max_bytes, room);
  auto body = http::receive_to_file(reader, file.path(), limit);
  if (body.outcome == http::ReceivedBody::Outcome::too_large) {
    return limit == options.transfer_max_bytes ? http::refuse_unread(res, 413, cap_text)
                                               : http::refuse_unread(res, 507, quota_text);
  }
  if (body.outcome != http::ReceivedBody::Outcome::complete)
    return http::refuse_unread(res, 400, "The upload did not arrive whole.");

  std::string type = req.get_header_value("Content-Type");
  if (type.empty()) type = "application/octet-stream";
  const std::int64_t now = app.now();
  auto link = transfers.store().add(auth->user.id, name, type, body.size, now,
                                    now + std::int64_t{*days} * 86400, options.transfer_quota_bytes,
                                    file.path());
  if (!link) return send_error(res, 507, quota_text);
  file.release();  // moved into place by the store
  send_json(res, 201,
            {{"url", app.public_base_url(req) + download_path(*link)},
             {"filename", link->filename},
             {"size", link->size},
             {"expiresAt", link->expires_at}});
}

}  // namespace workspace::transfer
