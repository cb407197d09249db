/*
 * Holds messages until their send time and then submits them for the user who scheduled them. A
 * waiting message has a row in scheduled_sends and sits in the account's scheduled mailbox;
 * schedule, cancel, forget_user and send_one each change both in one transaction, so the two stay
 * in step. A background thread runs send_due when poked by schedule or after a poll interval, and
 * send_due gives each due message to send_one. The rows are in the database, so waiting messages
 * survive a restart.
 */
#include "sendlater/scheduler.h"

#include <algorithm>
#include <iostream>

#include "base/limits.h"
#include "http/endpoint.h"
#include "jmap/methods.h"
#include "mail/service.h"

namespace workspace::sendlater {

namespace {

// The primary key allows one pending send per message, so scheduling again replaces the earlier
// time. The index serves the search for due rows.
MigrationRegistrar schema("sendlater", 1, R"sql(
CREATE TABLE scheduled_sends (
  email_id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL,
  user_id TEXT NOT NULL,
  envelope TEXT NOT NULL,
  send_at INTEGER NOT NULL,
  return_mailbox_id TEXT NOT NULL
);
CREATE INDEX scheduled_sends_time ON scheduled_sends (send_at);
)sql");

using http::HttpError;

// The envelope as submission takes it, checked: {mailFrom: {email},
// rcptTo: [{email}, ...]} with at least one recipient.
Json clean_envelope(const Json& envelope) {
  // Any malformed entry comes back as an empty string, so the callers have a single case to test.
  auto address = [](const Json& item) -> std::string {
    if (!item.is_object()) return "";
    auto email = item.find("email");
    return email != item.end() && email->is_string() ? email->get<std::string>() : "";
  };
  // Must come first, because value() throws on anything that is not an object.
  if (!envelope.is_object()) throw HttpError(400, "`envelope` must be an object.");
  std::string from = address(envelope.value("mailFrom", Json()));
  if (from.empty()) throw HttpError(400, "`envelope.mailFrom.email` must be the sender's address.");
  Json rcpt = Json::array();
  auto to = envelope.find("rcptTo");
  if (to != envelope.end() && to->is_array()) {
    for (const auto& r : *to) {
      std::string email = address(r);
      if (email.empty()) throw HttpError(400, "Every `envelope.rcptTo` entry needs an `email`.");
      rcpt.push_back({{"email", email}});
    }
  }
  // A missing list, one that is not an array and an empty one all end up here.
  if (rcpt.empty()) throw HttpError(400, "The message has no recipients.");
  // Rebuilt from the checked addresses, so other keys the client sent are not stored.
  return {{"mailFrom", {{"email", from}}}, {"rcptTo", rcpt}};
}

// The search runs once and the pointer is kept, so the entry must stay in place in the registry.
// If the method is missing, the throw leaves the static unset and the next call searches again.
const jmap::MethodEntry& submission_method() {
  static const jmap::MethodEntry* entry = [] {
    for (const auto& m : jmap::registered_methods())
      if (m.name == "EmailSubmission/set") return &m;
    throw std::logic_error("EmailSubmission/set is not registered");
  }();
  return *entry;
}

}  // namespace

Scheduler::Scheduler(App& app, mail::MailStore& store) : app_(app), store_(store) {}

// The thread uses this object, so it has to be joined before the members go away.
Scheduler::~Scheduler() { stop(); }

void Scheduler::schedule(const User& user, const std::string& email_id, const Json& envelope,
                         std::int64_t send_at) {
  Json clean = clean_envelope(envelope);
  app_.db().transaction([&] {
    auto email = store_.email(email_id);
    if (!email) throw HttpError(404, "No such message.");
    auto access = store_.access(user.id, email->account_id);
    bool visible = std::any_of(email->mailbox_ids.begin(), email->mailbox_ids.end(),
                               [&](const std::string& m) { return access.sees_mailbox(m); });
    // A message the user cannot see gets the same answer as one that does not exist, so the reply
    // does not reveal it.
    if (!visible) throw HttpError(404, "No such message.");
    if (!access.write) throw HttpError(403, "You may only read this mailbox.");
    if (!access.send) throw HttpError(403, "You may not send mail from this mailbox.");
    auto scheduled = store_.mailbox_by_role(email->account_id, "scheduled");
    if (!scheduled) throw HttpError(409, "This mailbox has no Scheduled folder.");
    // Where a cancel puts it back: the folder it came from (kept when it is
    // scheduled again), else Drafts.
    std::string back = store_.mailbox_by_role(email->account_id, "drafts").value_or("");
    // A message moved from Inbox to Scheduled returns to Inbox. When it is rescheduled its current
    // folder is Scheduled, so the earlier row is asked instead.
    if (auto earlier = app_.db().query_one(
            "SELECT return_mailbox_id FROM scheduled_sends WHERE email_id = ?", email_id)) {
      back = earlier->text(0);
    } else if (!email->mailbox_ids.empty() && email->mailbox_ids.front() != *scheduled) {
      back = email->mailbox_ids.front();
    }
    if (back.empty()) back = *scheduled;
    // On conflict the account and return mailbox stay as they were, while the user becomes the
    // latest one to schedule it, in whose name it will be sent.
    app_.db().execute(
        "INSERT INTO scheduled_sends (email_id, account_id, user_id, envelope, send_at,"
        " return_mailbox_id) VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (email_id) DO UPDATE SET"
        " user_id = excluded.user_id, envelope = excluded.envelope, send_at = excluded.send_at",
        email_id, email->account_id, user.id, clean.dump(), send_at, back);
    store_.set_mailboxes(email_id, {*scheduled});
  });
  {
    // Done after the commit, so the woken thread can find the new row. Setting the flag under the
    // mutex keeps the wake-up from being lost just before the thread starts to wait.
    std::lock_guard lock(wait_mutex_);
    poke_ = true;
  }
  wake_.notify_all();
}

void Scheduler::cancel(const User& user, const std::string& email_id) {
  app_.db().transaction([&] {
    auto row = app_.db().query_one(
        "SELECT account_id, return_mailbox_id FROM scheduled_sends WHERE email_id = ?", email_id);
    // send_one also deletes the row as its claim, so whichever of the two transactions comes first
    // decides, and a late cancel ends here.
    if (!row)
      throw HttpError(409, "This message is not waiting to be sent; it may have gone already.");
    const std::string account = row->text(0);
    auto access = store_.access(user.id, account);
    if (!access.read) throw HttpError(404, "No such message.");
    if (!access.write) throw HttpError(403, "You may only read this mailbox.");
    app_.db().execute("DELETE FROM scheduled_sends WHERE email_id = ?", email_id);
    auto email = store_.email(email_id);
    if (!email) throw HttpError(404, "No such message.");
    std::string back = row->text(1);
    // The folder may have been deleted since scheduling, or not belong to this account; Drafts is
    // used then.
    auto box = store_.mailbox(back);
    if (!box || box->account_id != account)
      back = store_.mailbox_by_role(account, "drafts").value_or(back);
    store_.set_mailboxes(email_id, {back});
  });
}

void Scheduler::forget_user(const std::string& user_id) {
  app_.db().transaction([&] {
    // The user's id is also the id of their own account. Those rows are simply dropped, whoever
    // scheduled them, which leaves the loop only messages this user scheduled in other accounts;
    // these go back to their folders.
    app_.db().execute("DELETE FROM scheduled_sends WHERE account_id = ?", user_id);
    for (const Row& row :
         app_.db().query("SELECT email_id, account_id, return_mailbox_id FROM scheduled_sends"
                         " WHERE user_id = ?",
                         user_id)) {
      const std::string email_id = row.text(0), account = row.text(1);
      app_.db().execute("DELETE FROM scheduled_sends WHERE email_id = ?", email_id);
      if (!store_.email(email_id)) continue;
      std::string back = row.text(2);
      auto box = store_.mailbox(back);
      if (!box || box->account_id != account)
        back = store_.mailbox_by_role(account, "drafts").value_or(back);
      store_.set_mailboxes(email_id, {back});
    }
  });
}

std::map<std::string, std::int64_t> Scheduler::send_times(
    const User& user, const std::vector<std::string>& email_ids) {
  std::map<std::string, std::int64_t> times;
  for (const auto& id : email_ids) {
    auto row = app_.db().query_one(
        "SELECT account_id, send_at FROM scheduled_sends WHERE email_id = ?", id);
    // Ids that are not scheduled or not readable by the user are left out without an error.
    if (!row || !store_.access(user.id, row->text(0)).read) continue;
    times[id] = row->int64(1);
  }
  return times;
}

bool Scheduler::send_one(const std::string& email_id, std::int64_t now) {
  return app_.db().transaction([&] {
    // The time is checked again because send_due made its list outside this transaction, and the
    // message may have been rescheduled since.
    auto row = app_.db().query_one(
        "SELECT account_id, user_id, envelope, return_mailbox_id FROM scheduled_sends"
        " WHERE email_id = ? AND send_at <= ?",
        email_id, now);
    if (!row) return false;  // cancelled or moved to a later time meanwhile
    // Taking the row is the claim: it commits with the delivery and the
    // filing in Sent, or not at all.
    app_.db().execute("DELETE FROM scheduled_sends WHERE email_id = ?", email_id);
    const std::string account = row->text(0);
    auto email = store_.email(email_id);
    auto scheduled = store_.mailbox_by_role(account, "scheduled");
    // Deleted, or moved out of the scheduled folder by hand: not sent.
    if (!email || !scheduled ||
        std::find(email->mailbox_ids.begin(), email->mailbox_ids.end(), *scheduled) ==
            email->mailbox_ids.end())
      return false;
    std::string failure;
    if (auto user = app_.users().by_id(row->text(1))) {
      // The two contexts refer to each other and live on this stack frame, so they must not be
      // kept beyond the call.
      jmap::RequestContext ctx{app_, *user, mail::service(app_)};
      jmap::CallContext call;
      call.user = &ctx;
      ctx.call = &call;
      Json args = {
          {"accountId", account},
          {"create", {{"send", {{"emailId", email_id}, {"envelope", Json::parse(row->text(2))}}}}}};
      try {
        Json result = submission_method().fn(args, ctx);
        if (result.contains("created") && result["created"].contains("send")) return true;
        failure = result.value("notCreated", Json::object()).value("send", Json::object()).dump();
      } catch (const jmap::MethodError& e) {
        failure = e.type() + ": " + e.what();
      }
    } else {
      failure = "the user who scheduled it is gone";
    }
    // Not sendable now (rights withdrawn, sender refused): back to where it
    // came from, so the user sees it again.
    std::cerr << "workspace-server: scheduled message " << email_id << " not sent: " << failure
              << "\n";
    std::string back = row->text(3);
    auto box = store_.mailbox(back);
    if (!box || box->account_id != account)
      back = store_.mailbox_by_role(account, "drafts").value_or(*scheduled);
    store_.set_mailboxes(email_id, {back});
    return false;
  });
}

int Scheduler::send_due() {
  // One reading of the clock serves the whole round, both for the list and for the check in
  // send_one.
  const std::int64_t now = app_.now();
  auto due = app_.db().query(
      "SELECT email_id FROM scheduled_sends WHERE send_at <= ? ORDER BY send_at, email_id", now);
  int sent = 0;
  for (const Row& r : due) {
    // Each message has its own transaction and handler, so one that fails does not hold up those
    // after it.
    try {
      if (send_one(r.text(0), now)) ++sent;
    } catch (const std::exception& e) {
      // Rolled back: the row stays and the next round tries again.
      std::cerr << "workspace-server: scheduled send of " << r.text(0) << " failed: " << e.what()
                << "\n";
    }
  }
  return sent;
}

void Scheduler::start() {
  // Messages that fell due while the server was down go out here, on the caller's thread, before
  // the background thread exists.
  send_due();
  std::lock_guard lock(wait_mutex_);
  // A second start while the thread is running leaves it alone.
  if (thread_.joinable()) return;
  stopping_ = false;
  thread_ = std::thread([this] {
    std::unique_lock waiting(wait_mutex_);
    for (;;) {
      // A timeout also leads to a round; that is how a message scheduled for later is noticed, at
      // the first round at or after its time.
      wake_.wait_for(waiting, limits::kSendLaterPoll, [this] { return stopping_ || poke_; });
      if (stopping_) return;
      // Cleared before sending, so a poke that arrives during the round triggers another one
      // straight away.
      poke_ = false;
      // Sending without the lock lets schedule and stop set their flags meanwhile; a stop takes
      // effect once the current round ends.
      waiting.unlock();
      try {
        send_due();
      } catch (const std::exception& e) {
        std::cerr << "workspace-server: scheduled sending: " << e.what() << "\n";
      }
      waiting.lock();
    }
  });
}

void Scheduler::stop() {
  {
    std::lock_guard lock(wait_mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Can be called repeatedly, as the stop hook and the destructor may both do; the id check is
  // there because a thread cannot join itself.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

// The scheduler is created on first use and keeps a reference to the mail store, which therefore
// has to outlive it.
Scheduler& scheduler(App& app) {
  // Made first: a service's maker must not ask for another service.
  auto& store = mail::service(app).store();
  return app.service<Scheduler>([&] { return std::make_shared<Scheduler>(app, store); });
}

}  // namespace workspace::sendlater
