// HTTP endpoints of JMAP: the session resource, the API, uploads, downloads
// and the event stream; and the mail module's hooks into the App.

#include <algorithm>
#include <chrono>

#include "app/app.h"
#include "app/router.h"
#include "auth/auth.h"
#include "base/json.h"
#include "base/limits.h"
#include "delivery/deliver.h"
#include "http/attachment.h"
#include "http/body_file.h"
#include "http/connection.h"
#include "jmap/email_json.h"
#include "jmap/mail_limits.h"
#include "jmap/methods.h"
#include "jmap/session_states.h"
#include "mail/blob_expiry.h"
#include "push/change_hub.h"
#include "store/database.h"
#include "util/crypto.h"

namespace workspace::jmap {

namespace {

constexpr std::size_t kMaxUpload = limits::kMaxSizeUpload;

Json session_json(App& app, const User& user, const std::string& base) {
  auto& store = mail::service(app).store();
  Json caps{{kCore,
             {{"maxSizeUpload", limits::kMaxSizeUpload},
              {"maxConcurrentUpload", limits::kMaxConcurrentUpload},
              {"maxSizeRequest", limits::kMaxSizeRequest},
              {"maxConcurrentRequests", limits::kMaxConcurrentRequests},
              {"maxCallsInRequest", limits::kMaxCallsInRequest},
              {"maxObjectsInGet", limits::kMaxObjectsInGet},
              {"maxObjectsInSet", limits::kMaxObjectsInSet},
              {"collationAlgorithms", Json::array({"i;ascii-casemap"})}}},
            {kMail, Json::object()},
            {kSubmission, Json::object()},
            {kCategories, Json::object()},
            {kContacts, Json::object()},
            {kKivMail,
             {{"maxPartsPerEmail", kMaxPartsPerEmail},
              {"uploadBlobLifetimeSeconds", kUploadBlobLifetimeSeconds}}}};
  Json account_caps{
      {kMail,
       {{"maxMailboxesPerEmail", nullptr},
        {"maxMailboxDepth", nullptr},
        {"maxSizeMailboxName", kMaxSizeMailboxName},
        {"maxSizeAttachmentsPerEmail", kMaxSizeAttachmentsPerEmail},
        {"emailQuerySortOptions",
         Json::array({"receivedAt", "sentAt", "size", "from", "to", "subject", "hasKeyword"})},
        {"mayCreateTopLevelMailbox", true}}},
      {kSubmission, {{"maxDelayedSend", 0}, {"submissionExtensions", Json::object()}}},
      {kCategories, Json::object()},
      {kContacts, Json::object()},
      {kKivMail, {{"maxPartsPerEmail", kMaxPartsPerEmail}}}};
  Json accounts = Json::object();
  accounts[user.id] = {{"name", user.email},
                       {"isPersonal", true},
                       {"isReadOnly", false},
                       {"kiv:canSend", true},
                       {"accountCapabilities", account_caps}};
  Json send_as = Json::array({user.email});
  for (const auto& a : user.aliases) send_as.push_back(a);
  for (const auto& share : store.shares_for_delegate(user.id)) {
    auto owner = app.users().by_id(share.owner_id);
    if (!owner) continue;
    Json caps_shared = account_caps;
    caps_shared[kMail]["mayCreateTopLevelMailbox"] = share.can_write && share.folders.empty();
    accounts[owner->id] = {{"name", owner->email},
                           {"isPersonal", false},
                           {"isReadOnly", !share.can_write},
                           {"kiv:canSend", share.send_mode != "none"},
                           {"accountCapabilities", caps_shared}};
  }
  Json session{
      {"capabilities", caps},
      {"accounts", accounts},
      {"primaryAccounts",
       {{kMail, user.id}, {kSubmission, user.id}, {kCategories, user.id}, {kContacts, user.id}}},
      {"username", user.email},
      {"apiUrl", base + "/jmap/api"},
      {"downloadUrl", base + "/jmap/download/{accountId}/{blobId}/{name}"},
      {"uploadUrl", base + "/jmap/upload/{accountId}"},
      {"eventSourceUrl",
       base + "/jmap/eventsource?types={types}&closeafter={closeafter}&ping={ping}"},
      {"kiv:aiEnabled", false},
      {"kiv:isAdmin", user.is_admin},
      {"kiv:sendAs", send_as}};
  for (const auto& extend : mail::session_extenders()) extend(app, user, session);
  // The state names the session's own content, so it moves when an account,
  // a right or an address changes, never because mail arrived.
  session["state"] = crypto::sha256_hex(session.dump()).substr(0, 16);
  return session;
}

std::string session_state(App& app, const User& user, const std::string& base) {
  auto& db = mail::service(app).store().db();
  auto& states = app.service<SessionStates>([&] { return std::make_shared<SessionStates>(db); });
  return states.state(user.id, base,
                      [&] { return session_json(app, user, base)["state"].get<std::string>(); });
}

const Engine& engine() {
  static const Engine e = [] {
    Engine built;
    built.add_capability(kCore);
    built.add_capability(kMail);
    built.add_capability(kSubmission);
    built.add_capability(kCategories);
    built.add_capability(kContacts);
    built.add_capability(kKivMail);
    for (const auto& m : registered_methods()) {
      MethodFn fn = m.fn;
      built.add(m.name, m.capability, [fn](const Json& args, CallContext& call) {
        auto* ctx = static_cast<RequestContext*>(call.user);
        ctx->call = &call;
        try {
          return fn(args, *ctx);
        } catch (const DbBusy& busy) {
          // Only thrown before the request changed anything (store/database.h).
          throw RequestError{503, kServerUnavailable, busy.what()};
        }
      });
    }
    return built;
  }();
  return e;
}

void send_problem(httplib::Response& res, const RequestError& e) {
  res.status = e.status;
  res.set_content(e.problem().dump(), "application/problem+json");
}

void install(Router& router, App& app) {
  mail::service(app);  // made before any request thread needs it
  app.hooks().user_created.push_back(
      [](App& a, const User& u) { mail::service(a).store().ensure_account(u.id); });
  app.hooks().user_deleting.push_back(
      [](App& a, const User& u) { mail::service(a).store().drop_account(u.id); });
  app.hooks().deliver_local = [](App& a, const std::string& from, const std::string& rcpt,
                                 const std::string& raw) {
    return delivery::deliver_local(a, from, rcpt, raw);
  };

  router.Get("/.well-known/jmap", [&app](const httplib::Request& req, httplib::Response& res) {
    auto auth = require_auth(req, res, app);
    if (!auth) return;
    mail::service(app).store().ensure_account(auth->user.id);
    // Accounts in a stable order: the own one, then shared ones by the
    // owner's address (clients list them in the order given).
    auto session = nlohmann::ordered_json::parse(
        session_json(app, auth->user, app.public_base_url(req)).dump());
    std::vector<std::pair<std::string, nlohmann::ordered_json>> accounts;
    for (auto& [id, account] : session["accounts"].items()) accounts.emplace_back(id, account);
    std::stable_sort(accounts.begin(), accounts.end(), [](const auto& a, const auto& b) {
      bool pa = a.second.value("isPersonal", false), pb = b.second.value("isPersonal", false);
      if (pa != pb) return pa;
      return a.second.value("name", "") < b.second.value("name", "");
    });
    session["accounts"] = nlohmann::ordered_json::object();
    for (auto& [id, account] : accounts) session["accounts"][id] = std::move(account);
    res.set_content(session.dump(), "application/json");
  });

  router.Post("/jmap/api", [&app](const httplib::Request& req, httplib::Response& res) {
    auto auth = require_auth(req, res, app);
    if (!auth) return;
    RequestContext ctx{app, auth->user, mail::service(app)};
    CallContext call;
    call.user = &ctx;
    try {
      if (req.body.size() > limits::kMaxSizeRequest)
        throw RequestError{413, "urn:ietf:params:jmap:error:limit", "The request is too large."};
      // Read before the calls run, so that once they have run nothing is left
      // that could wait for the database and lose their answers.
      Json state;
      try {
        state = session_state(app, auth->user, app.public_base_url(req));
      } catch (const DbBusy& busy) {
        throw RequestError{503, kServerUnavailable, busy.what()};
      }
      Json out = engine().process_text(req.body, call);
      out["sessionState"] = std::move(state);
      send_json(res, out);
    } catch (const RequestError& e) {
      if (e.status == 503) res.set_header("Retry-After", "1");
      send_problem(res, e);
    }
  });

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
    if (!blob) return send_error(res, 404, "No such blob.");
    std::string type = blob->type.empty() ? "application/octet-stream" : blob->type;
    if (type.rfind("text/", 0) == 0 && type.find("charset") == std::string::npos &&
        blob_id[0] == 'p')
      type += "; charset=utf-8";
    res.set_header("Content-Disposition",
                   http::attachment_disposition(name.empty() ? blob->name : name));
    res.set_header("Cache-Control", "private, max-age=3600");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content(blob->bytes, type);
  });

  router.Get("/jmap/eventsource", [&app](const httplib::Request& req, httplib::Response& res) {
    auto auth = require_auth(req, res, app);
    if (!auth) return;
    int ping = 0;
    try {
      ping = req.has_param("ping") ? std::stoi(req.get_param_value("ping")) : 0;
    } catch (...) {
      return send_error(res, 400, "ping must be a number.");
    }
    if (ping < 0) return send_error(res, 400, "ping must not be negative.");
    // The server picks the interval within its range; the ping event says which.
    if (ping > limits::kMaxPingSeconds) ping = limits::kMaxPingSeconds;
    std::string types = req.has_param("types") ? req.get_param_value("types") : "*";
    std::set<std::string> wanted;
    if (types != "*") {
      std::size_t pos = 0;
      while (pos <= types.size()) {
        auto comma = types.find(',', pos);
        std::string t =
            types.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        if (!t.empty()) wanted.insert(t);
        if (comma == std::string::npos) break;
        pos = comma + 1;
      }
    }
    bool close_after = req.get_param_value("closeafter") == "state";
    auto hub = mail::service(app).shared_hub();
    auto stream = hub->open(auth->user.id, limits::kMaxEventStreamsPerUser);
    if (!stream) {
      res.set_header("Retry-After", "30");
      return send_error(res, 429, "Too many event streams are open for this account.");
    }
    auto last_write =
        std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    auto started = std::make_shared<bool>(false);
    res.set_header("Cache-Control", "no-cache");
    res.set_header("X-Accel-Buffering", "no");
    res.set_chunked_content_provider(
        "text/event-stream",
        [stream, wanted, close_after, ping, last_write, started](std::size_t,
                                                                 httplib::DataSink& sink) {
          if (!*started) {
            // Opens the body at once so the client sees the stream is live.
            *started = true;
            std::string hello = ": connected\n\n";
            return sink.write(hello.data(), hello.size());
          }
          // A client that went away ends the stream (and frees its worker).
          if (stream->closed() || http::peer_closed()) {
            sink.done();
            return true;
          }
          auto changed = stream->next(500);
          auto now = std::chrono::steady_clock::now();
          if (changed) {
            Json filtered = Json::object();
            for (auto& [account, map] : changed->items())
              for (auto& [type, state] : map.items())
                // "Delegation" always goes out: it tells the client to re-read the session.
                if (wanted.empty() || wanted.count(type) || type == "Delegation")
                  filtered[account][type] = state;
            if (!filtered.empty()) {
              std::string event = push::state_event(filtered);
              if (!sink.write(event.data(), event.size())) return false;
              *last_write = now;
              if (close_after) sink.done();
              return true;
            }
          }
          std::string event;
          if (ping > 0 && now - *last_write >= std::chrono::seconds(ping))
            event = push::ping_event(ping);
          else if (now - *last_write >= limits::kEventStreamKeepAlive)
            event = push::keep_alive_comment();
          if (!event.empty()) {
            if (!sink.write(event.data(), event.size())) return false;
            *last_write = now;
          }
          return true;
        },
        [hub, stream](bool) { hub->close(stream); });
  });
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
