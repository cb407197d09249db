/*
 * Moves messages into an account's snoozed folder, keeps one database row per message with its
 * origin and wake time, and puts them back when due. snooze() writes the rows and wake_due()
 * consumes them; both hold work_ throughout, so neither sees the other's half-done change. start()
 * runs one pass on the caller's thread, then leaves a background thread to repeat it until stop()
 * joins it.
 */
#include "mailactions/snoozer.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <set>

namespace workspace::mailactions {

namespace {
bool holds(const mail::EmailRow& email, const std::string& mailbox_id) {
  return std::find(email.mailbox_ids.begin(), email.mailbox_ids.end(), mailbox_id) !=
         email.mailbox_ids.end();
}
}  // namespace

Snoozer::Snoozer(App& app, mail::MailStore& store) : app_(app), store_(store) {}

Snoozer::~Snoozer() { stop(); }

void Snoozer::snooze(const std::vector<std::string>& email_ids, const std::string& mailbox_id,
                     std::int64_t until) {
  std::lock_guard lock(work_);
  auto from = store_.mailbox(mailbox_id);
  if (!from) throw ActionError(404, "No such folder.");
  auto snoozed = store_.mailbox_by_role(from->account_id, "snoozed");
  if (!snoozed) throw ActionError(409, "This mailbox has no Snoozed folder.");

  // The first loop only checks and collects; writes begin in the second, so one bad id among many
  // throws with nothing changed.
  std::vector<mail::EmailRow> emails;
  for (const auto& id : email_ids) {
    auto email = store_.email(id);
    if (!email || email->account_id != from->account_id) {
      throw ActionError(404, "No such message in that mailbox.");
    }
    emails.push_back(std::move(*email));
  }

  for (const auto& email : emails) {
    // Snoozing again from the snoozed folder keeps the folder it first came from.
    std::string origin = mailbox_id;
    if (mailbox_id == *snoozed) {
      auto earlier =
          app_.db().query_one("SELECT origin_mailbox_id FROM snoozes WHERE email_id = ?", email.id);
      origin = earlier ? earlier->text(0)
                       : store_.mailbox_by_role(from->account_id, "inbox").value_or(mailbox_id);
    }
    std::set<std::string> boxes(email.mailbox_ids.begin(), email.mailbox_ids.end());
    boxes.erase(mailbox_id);
    boxes.insert(*snoozed);
    // The row goes in before the move: if a first snooze then fails to move, wake_due() finds the
    // message outside the snoozed folder and drops the row. The other way round, the message could
    // sit there with no wake time.
    app_.db().execute(
        "INSERT INTO snoozes (email_id, account_id, origin_mailbox_id, until) VALUES (?, ?, ?, ?)"
        " ON CONFLICT (email_id) DO UPDATE SET account_id = excluded.account_id,"
        " origin_mailbox_id = excluded.origin_mailbox_id, until = excluded.until",
        email.id, email.account_id, origin, until);
    store_.set_mailboxes(email.id, boxes);
  }
  wait_.notify_all();
}

int Snoozer::wake_due() {
  std::lock_guard lock(work_);
  int woken = 0;
  const std::int64_t now = app_.now();
  // Rows not yet due are read too, so a message moved out by hand loses its row at the next pass,
  // not at its wake time.
  auto rows = app_.db().query("SELECT email_id, account_id, origin_mailbox_id, until FROM snoozes");
  for (const Row& row : rows) {
    const std::string id = row.text(0), account = row.text(1), origin = row.text(2);
    const std::int64_t until = row.int64(3);
    auto forget = [&] {
      app_.db().execute("DELETE FROM snoozes WHERE email_id = ? AND until = ?", id, until);
    };
    try {
      auto email = store_.email(id);
      auto snoozed = store_.mailbox_by_role(account, "snoozed");
      if (!email || !snoozed || !holds(*email, *snoozed)) {
        forget();  // deleted, or moved out of the snoozed folder by hand
        continue;
      }
      // A message is due in the very second of `until`: with until 1000 it stays at now 999 and
      // wakes at 1000.
      if (until > now) continue;
      std::string target = origin;
      auto origin_box = store_.mailbox(origin);
      if (!origin_box || origin_box->account_id != account || origin == *snoozed) {
        target = store_.mailbox_by_role(account, "inbox").value_or("");
      }
      if (target.empty()) {
        forget();
        continue;
      }
      std::set<std::string> boxes(email->mailbox_ids.begin(), email->mailbox_ids.end());
      boxes.erase(*snoozed);
      boxes.insert(target);
      std::set<std::string> keywords = email->keywords;
      keywords.erase("$seen");  // back as new mail
      // forget() comes last, so a throw from either write leaves the row for the next pass to try
      // again.
      store_.set_keywords(id, keywords);
      store_.set_mailboxes(id, boxes);
      forget();
      ++woken;
    } catch (const std::exception& e) {
      std::cerr << "workspace-server: snooze wake-up of " << id << " failed: " << e.what() << "\n";
    }
  }
  return woken;
}

void Snoozer::start() {
  wake_due();
  std::lock_guard lock(wait_mutex_);
  if (thread_.joinable()) return;
  stopping_ = false;
  thread_ = std::thread([this] { run(); });
}

void Snoozer::stop() {
  {
    std::lock_guard lock(wait_mutex_);
    // Set under wait_mutex_ so that run() cannot test the flag, miss the notification and then go
    // to sleep.
    stopping_ = true;
  }
  wait_.notify_all();
  // A thread that joins itself would deadlock, hence the id check.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void Snoozer::run() {
  for (;;) {
    {
      std::unique_lock lock(wait_mutex_);
      wait_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_; });
      if (stopping_) return;
    }
    try {
      // An exception leaving the thread function would end the whole process.
      wake_due();
    } catch (const std::exception& e) {
      std::cerr << "workspace-server: snooze timer: " << e.what() << "\n";
    }
  }
}

}  // namespace workspace::mailactions
