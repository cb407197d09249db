// The mail JSON endpoints: follow-up dates, snooze and unsubscribe (blocking
// is in filters/block.cpp).
//
//   POST /jmap/flag-due     {emailId, dueAt: Unix seconds or null}
//   POST /snooze            {ids, mailboxId, until: Unix seconds}
//   POST /jmap/unsubscribe  {emailId}
//   POST /snooze/times      {ids} -> {times: {id: Unix seconds}}, for the snoozed ones
//
// E-mail and mailbox ids are global, so none of these names an account; the
// caller's rights are checked on the account each message belongs to.

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/app.h"
#include "auth/auth.h"
#include "base/json.h"
#include "delivery/outgoing.h"
#include "delivery/pipeline.h"
#include "http/endpoint.h"
#include "mail/service.h"
#include "mailactions/block_list.h"
#include "mailactions/snoozer.h"
#include "mailactions/unsubscribe.h"
#include "mime/build.h"
#include "mime/message.h"

namespace workspace::mailactions {

namespace {

// Latest sensible time: the last second of the year 9999, as dates are written with four digits.
constexpr std::int64_t kLatestTime = 253402300799;

Snoozer& snoozer(App& app) {
  // Made first: a service's maker must not ask for another service.
  auto& store = mail::service(app).store();
  return app.service<Snoozer>([&] { return std::make_shared<Snoozer>(app, store); });
}

// A message the caller may change: found, visible to them and writable.
mail::EmailRow writable_message(mail::MailStore& store, const User& user,
                                const std::string& email_id) {
  auto email = store.email(email_id);
  if (!email) throw ActionError(404, "No such message.");
  auto access = store.access(user.id, email->account_id);
  // One visible mailbox is enough, which matters for delegates whose share is limited to some
  // folders. A message in no mailbox at all is visible to nobody, its owner included.
  bool visible = std::any_of(email->mailbox_ids.begin(), email->mailbox_ids.end(),
                             [&](const std::string& m) { return access.sees_mailbox(m); });
  // The same answer as for a missing message, so a caller cannot find out which ids exist. The 403
  // below is given only to someone who can already see the message.
  if (!visible) throw ActionError(404, "No such message.");
  if (!access.write) throw ActionError(403, "You may only read this mailbox.");
  return *email;
}

// Whether the caller may see the message at all.
bool visible_message(mail::MailStore& store, const User& user, const std::string& email_id) {
  auto email = store.email(email_id);
  if (!email) return false;
  auto access = store.access(user.id, email->account_id);
  return std::any_of(email->mailbox_ids.begin(), email->mailbox_ids.end(),
                     [&](const std::string& m) { return access.sees_mailbox(m); });
}

// The most ids one times request may name: a screenful of rows, many times over.
constexpr std::size_t kMaxTimeIds = 500;

std::vector<std::string> time_ids(const Json& body) {
  auto ids = body.find("ids");
  if (ids == body.end() || !ids->is_array()) throw ActionError(400, "`ids` must list e-mail ids.");
  // Checked before the ids are copied or looked up, so an oversized list costs no database work.
  if (ids->size() > kMaxTimeIds) {
    throw ActionError(400, "`ids` may name at most " + std::to_string(kMaxTimeIds) + " messages.");
  }
  std::vector<std::string> list;
  for (const auto& id : *ids) {
    if (!id.is_string()) throw ActionError(400, "`ids` must list e-mail ids.");
    list.push_back(id.get<std::string>());
  }
  return list;
}

std::int64_t unix_time(const Json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || !it->is_number()) {
    throw ActionError(400, std::string("`") + key + "` must be a time in Unix seconds.");
  }
  double value = it->get<double>();
  // The range is tested before the cast below, because converting a double that does not fit an
  // integer is undefined. So 1e300 and -1 fail on range, 1.5 fails on floor (1 is not 1.5), and
  // 60.0 passes as 60.
  if (!(value >= 0 && value <= static_cast<double>(kLatestTime)) || std::floor(value) != value) {
    throw ActionError(400, std::string("`") + key + "` must be whole seconds within range.");
  }
  return static_cast<std::int64_t>(value);
}

std::string text_member(const Json& body, const char* key) {
  return http::required_text(body, key);
}

Json flag_due(http::JsonCall& call) {
  App& app = call.app;
  const User& user = call.user();
  const Json& body = call.body;
  auto& store = mail::service(app).store();
  std::string id = text_member(body, "emailId");
  auto due = body.find("dueAt");
  // A missing key is an error while null means clear, so a forgotten member cannot wipe a date by
  // accident.
  if (due == body.end()) throw ActionError(400, "`dueAt` is required (null clears it).");
  std::optional<std::int64_t> value;
  if (!due->is_null()) value = unix_time(body, "dueAt");
  // Called for its checks alone: it throws when the caller may not change the message, and the row
  // it returns is not needed.
  writable_message(store, user, id);
  store.set_flag_due(id, value);
  return Json::object();
}

Json snooze(http::JsonCall& call) {
  App& app = call.app;
  const User& user = call.user();
  const Json& body = call.body;
  auto& store = mail::service(app).store();
  auto ids = body.find("ids");
  if (ids == body.end() || !ids->is_array() || ids->empty()) {
    throw ActionError(400, "`ids` must list the messages to snooze.");
  }
  std::vector<std::string> email_ids;
  for (const auto& id : *ids) {
    if (!id.is_string()) throw ActionError(400, "`ids` must list e-mail ids.");
    email_ids.push_back(id.get<std::string>());
  }
  std::string mailbox_id = text_member(body, "mailboxId");
  std::int64_t until = unix_time(body, "until");
  // Every message is checked before the first one is touched. One unknown or read-only id refuses
  // the whole request and nothing is snoozed.
  for (const auto& id : email_ids) writable_message(store, user, id);
  auto folder = store.mailbox(mailbox_id);
  // A folder the caller cannot see gets the same 404 as one that does not exist.
  if (!folder || !store.access(user.id, folder->account_id).sees_mailbox(mailbox_id)) {
    throw ActionError(404, "No such folder.");
  }
  snoozer(app).snooze(email_ids, mailbox_id, until);
  return Json::object();
}

// When each snoozed message comes back; messages not snoozed or not visible are left out.
Json snooze_times(http::JsonCall& call) {
  auto& store = mail::service(call.app).store();
  Json times = Json::object();
  for (const auto& id : time_ids(call.body)) {
    // Skipped without a word: a message the caller cannot see looks the same in the answer as one
    // that is not snoozed.
    if (!visible_message(store, call.user(), id)) continue;
    auto row = call.app.db().query_one("SELECT until FROM snoozes WHERE email_id = ?", id);
    if (row) times[id] = row->int64(0);
  }
  return {{"times", times}};
}

// Tries one-click first and turns to mailto only when the message does not offer it. A one-click
// address that is unusable or refused ends in an error, not in a mail. A message with neither gets
// 409.
Json unsubscribe(http::JsonCall& call) {
  App& app = call.app;
  const User& user = call.user();
  const Json& body = call.body;
  auto& store = mail::service(app).store();
  std::string id = text_member(body, "emailId");
  auto email = writable_message(store, user, id);
  auto raw = store.raw(id);
  auto parsed = mime::parse_message(raw.value_or(""));
  const auto& list = parsed.list_unsubscribe;
  if (list && list->one_click) {
    auto target = parse_https_url(list->http);
    if (!target) throw ActionError(409, "The unsubscribe address of this message is not usable.");
    switch (one_click_unsubscribe(app, *target)) {
      case OneClickResult::sent:
        return {{"method", "oneClick"}, {"status", "sent"}};
      case OneClickResult::queued:
        // 202 tells the client that the request was accepted but has not reached the list yet; the
        // sent case keeps the default status.
        call.status = 202;
        return {{"method", "oneClick"}, {"status", "queued"}};
      case OneClickResult::refused:
        throw ActionError(502, "The mailing list refused the unsubscribe request.");
    }
  }
  if (list && !list->mailto.empty()) {
    auto link = parse_mailto(list->mailto);
    if (!link) throw ActionError(409, "The unsubscribe address of this message is not usable.");
    auto access = store.access(user.id, email.account_id);
    auto owner = app.users().by_id(email.account_id);
    if (!owner) throw ActionError(404, "No such message.");
    // Sending is a right of its own, beyond the write access checked at the start. A delegate with
    // can_write and send mode "none" gets this far and is stopped here.
    if (!access.send) throw ActionError(403, "You may not send mail from this mailbox.");
    mime::OutgoingMessage request;
    // The mail goes out under the mailbox owner's address even when a delegate asks, since that is
    // the account the message belongs to.
    request.from = {"", owner->email};
    for (const auto& address : link->to) request.to.push_back({"", address});
    // Subject and text fall back to "Unsubscribe" separately, so a link that gives only one of
    // them keeps it.
    request.subject = link->subject.empty() ? "Unsubscribe" : link->subject;
    request.text = link->body.empty() ? "Unsubscribe" : link->body;
    request.date = app.now();
    // Marks the mail as machine-made, which tells automatic responders not to answer it.
    request.extra_headers = {{"Auto-Submitted", "auto-generated"}};
    delivery::send_outgoing(
        app, {delivery::Origin::unsubscribe, owner->email, link->to, mime::build_message(request)});
    return {{"method", "mailto"}, {"status", "sent"}};
  }
  throw ActionError(409, "This message offers no way to unsubscribe automatically.");
}

// Mail from a sender the recipient blocked goes to their junk folder.
void file_blocked_as_junk(App& app, delivery::Delivery& delivery) {
  // Both the envelope sender and each From address are tried, because they can differ. One match
  // is enough, and once it is found the || skips the remaining queries.
  bool blocked = is_blocked_sender(app.db(), delivery.recipient.id, delivery.mail_from);
  for (const auto& from : delivery.message.from) {
    blocked = blocked || is_blocked_sender(app.db(), delivery.recipient.id, from.email);
  }
  if (!blocked) return;
  delivery.mailbox_role = "junk";
  // A folder id set earlier is cleared, so that only the junk role is left to say where the
  // message goes.
  delivery.mailbox_id.reset();
}

const RouteRegistrar registrar({
    .name = "mailactions",
    .install =
        [](Router& router, App& app) {
          delivery::add_step(app, delivery::Stage::block_list, file_blocked_as_junk);
          // Neither table has a foreign key to the users, so their rows must be removed here when
          // a user is deleted. Snoozes go by account_id, which for a user's own mailbox is the
          // user's id.
          app.hooks().user_deleting.push_back([](App& a, const User& user) {
            a.db().execute("DELETE FROM blocked_senders WHERE user_id = ?", user.id);
            a.db().execute("DELETE FROM snoozes WHERE account_id = ?", user.id);
          });
          // Wraps each handler so that only signed-in callers reach it; the handlers rely on this
          // when they call call.user().
          auto signed_in = [&app](http::JsonEndpoint fn) {
            return http::json_endpoint(app, http::Caller::signed_in, std::move(fn));
          };
          router.Post("/jmap/flag-due", signed_in(flag_due));
          router.Post("/snooze", signed_in(snooze));
          router.Post("/snooze/times", signed_in(snooze_times));
          router.Post("/jmap/unsubscribe", signed_in(unsubscribe));
        },
    .start = [](App& app) { snoozer(app).start(); },
    .stop =
        [](App& app) {
          // Nothing happens if no snoozer exists. Otherwise it is taken out of the app first, and
          // the pointer held here keeps it alive until stop() has returned.
          if (auto stopped = app.drop_service<Snoozer>()) stopped->stop();
        },
    .order = 150,
});

}  // namespace

}  // namespace workspace::mailactions
