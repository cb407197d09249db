#pragma once

// Local delivery: which accounts an address stands for, and one copy into
// each through the delivery pipeline (delivery/pipeline.h). Sending, local or
// not, goes through delivery/outgoing.h.

#include <optional>
#include <string>
#include <vector>

#include "app/app.h"

namespace workspace::delivery {

// Files one message into one user's account through the delivery pipeline.
// Returns the new e-mail id, or nothing when a step discarded it.
std::optional<std::string> deliver_to_user(App& app, const User& user, const std::string& mail_from,
                                           const std::string& raw);

// Delivers mail arriving for one local address. False when no local user or
// list has it.
bool deliver_local(App& app, const std::string& mail_from, const std::string& rcpt,
                   const std::string& raw);

// The accounts an address stands for: one user (primary address or alias), or
// the members of a distribution list, whose copies carry the list's List-Id.
struct Recipients {
  bool known = false;  // a user's address or a list address (a list may be empty)
  std::vector<User> users;
  std::string list_id;
};
Recipients resolve_address(App& app, const std::string& address);

// A list member's copy: the list's own List-Id replaces any the sender put
// in, so out-of-office replies and filters see list mail; From and every
// other byte stay as they were.
std::string list_copy(const std::string& raw, const std::string& list_id);

}  // namespace workspace::delivery
