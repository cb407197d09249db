#pragma once

// Snoozing: messages wait in the account's "snoozed" folder and come back to
// the folder they were snoozed from at a chosen time. The times are stored, so
// a restart loses none; a message that the user moved out of the snoozed
// folder by hand is no longer brought back.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "http/endpoint.h"
#include "mail/mail_store.h"

namespace workspace::mailactions {

// A refused request: the HTTP status and an English sentence for `detail`.
using ActionError = http::HttpError;

class Snoozer {
 public:
  Snoozer(App& app, mail::MailStore& store);
  ~Snoozer();
  Snoozer(const Snoozer&) = delete;
  Snoozer& operator=(const Snoozer&) = delete;

  // Moves the messages out of `mailbox_id` into the snoozed folder until
  // `until` (Unix seconds). The caller has checked the user's rights on each
  // message; every message must be of the mailbox's account. Throws
  // ActionError before changing anything when the request cannot be met.
  void snooze(const std::vector<std::string>& email_ids, const std::string& mailbox_id,
              std::int64_t until);

  // Brings back every message whose time has come and forgets the ones moved
  // out of the snoozed folder by hand. Returns how many came back.
  int wake_due();

  // Runs wake_due() now and then about every second until stop().
  void start();
  void stop();

 private:
  void run();

  App& app_;
  mail::MailStore& store_;
  std::mutex work_;  // one snooze or wake-up at a time
  std::mutex wait_mutex_;
  std::condition_variable wait_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace workspace::mailactions
