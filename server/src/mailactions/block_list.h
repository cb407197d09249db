#pragma once

// Each user's list of blocked senders: mail from a blocked address is
// delivered to the recipient's junk folder.

#include <string>
#include <vector>

#include "store/database.h"

namespace workspace::mailactions {

// Adds the address (compared case-insensitively) to the user's list. Returns
// false when the text is no address.
bool block_sender(Database& db, const std::string& user_id, const std::string& address,
                  std::int64_t now);

// Takes the address off the user's list (nothing happens when it is not on
// it). Returns false when the text is no address.
bool unblock_sender(Database& db, const std::string& user_id, const std::string& address);

// True when the user blocked this sender address.
bool is_blocked_sender(Database& db, const std::string& user_id, const std::string& address);

std::vector<std::string> blocked_senders(Database& db, const std::string& user_id);

}  // namespace workspace::mailactions
