#pragma once

// Local delivery and sending. Local recipients (users, aliases, addresses an
// expander knows such as group lists) get a copy filed in their account; all
// other recipients are written to the outbox folder.

#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "mime/message.h"

namespace workspace::delivery {

// Files one message into one user's account through the delivery pipeline
// (junk check, delivery rules, inbox). Returns the new e-mail id, or nothing
// when a rule discarded it.
std::optional<std::string> deliver_to_user(App& app, const User& user, const std::string& mail_from,
                                           const std::string& raw);

// Delivers to one local address. False when no local user has it.
bool deliver_local(App& app, const std::string& mail_from, const std::string& rcpt,
                   const std::string& raw);

struct SendReport {
  std::vector<std::string> delivered;  // local recipients that got a copy
  std::vector<std::string> outside;    // recipients written to the outbox
  std::vector<std::string> unknown;    // addresses of a local domain nobody has
};

// Sends a message to every recipient (duplicates once).
SendReport send(App& app, const std::string& mail_from, const std::vector<std::string>& rcpt_to,
                const std::string& raw);

}  // namespace workspace::delivery
