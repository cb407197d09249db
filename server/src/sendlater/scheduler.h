#pragma once

// Scheduled sending. A scheduled message waits in its account's "scheduled"
// folder while a row keeps its envelope and time; at that time it is
// submitted as the user who scheduled it, with that user's rights as they
// are then. Each send runs in one database transaction that takes the row,
// delivers, files the message in Sent and commits together, so a stop or a
// crash at any point sends it either once or not yet (it goes on the next
// start), and a cancel that succeeded leaves nothing to send.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "base/json.h"
#include "mail/mail_store.h"
#include "store/users.h"

namespace workspace::sendlater {

class Scheduler {
 public:
  Scheduler(App& app, mail::MailStore& store);
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Moves the message into the scheduled folder and records when to send
  // it; scheduling it again replaces the time and envelope. Throws
  // http::HttpError when the caller may not or the request is unusable.
  void schedule(const User& user, const std::string& email_id, const Json& envelope,
                std::int64_t send_at);

  // Drops the schedule and puts the message back in Drafts. Throws
  // http::HttpError (409) when the message is not waiting to be sent.
  void cancel(const User& user, const std::string& email_id);

  // A user is being deleted: their own account's schedules go with it, and a
  // message they scheduled in a mailbox shared with them goes back to where
  // it came from, unsent. Runs inside the deletion's transaction.
  void forget_user(const std::string& user_id);

  // When each of the messages goes out, for those waiting to be sent that
  // the caller may read; the others are left out.
  std::map<std::string, std::int64_t> send_times(const User& user,
                                                 const std::vector<std::string>& email_ids);

  // Sends every message whose time has come; returns how many were sent.
  int send_due();

  // Runs send_due() at start and then whenever something may be due.
  void start();
  void stop();

 private:
  bool send_one(const std::string& email_id, std::int64_t now);

  App& app_;
  mail::MailStore& store_;
  std::mutex wait_mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool poke_ = false;
  std::thread thread_;
};

Scheduler& scheduler(App& app);

}  // namespace workspace::sendlater
