#pragma once

// Fills a mailbox with generated messages (benchmarks, load tests).

#include <cstdint>
#include <string>

#include "mail/mail_store.h"

namespace workspace::mail {

// Adds `count` small generated messages to the mailbox, newest last, with
// received times one minute apart ending at `now`. Returns the count added.
std::int64_t generate_bulk(MailStore& store, const std::string& account_id,
                           const std::string& mailbox_id, std::int64_t count, std::int64_t now);

}  // namespace workspace::mail
