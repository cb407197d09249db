#pragma once

// What an account holds: its messages and their raw size in bytes, kept by
// the database as messages are added and removed (table account_usage), so
// reading them costs one row whatever the size of the mailbox.

#include <cstdint>
#include <string>

#include "store/database.h"

namespace workspace::mail {

struct AccountUsage {
  std::int64_t messages = 0;
  std::int64_t bytes = 0;
};

AccountUsage account_usage(Database& db, const std::string& account_id);

}  // namespace workspace::mail
