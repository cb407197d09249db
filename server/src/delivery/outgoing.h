#pragma once

// The one way the server sends mail. Every message it sends (a user's
// submission or send-later, out-of-office answers, invitations and the
// answers to them, sign-up and reset codes, unsubscribe requests) is built
// with mime/ and handed to send_outgoing:
//
//   delivery::send_outgoing(app, {delivery::Origin::invitation, from, {to}, raw});
//
// The message passes the App's outgoing steps in the order they were added
// (a step may change the bytes, e.g. sign them), then local recipients get
// a copy through the delivery pipeline (delivery/pipeline.h) and every other
// recipient is handed to the outside: the outbox folder
// (<data>/outbox/*.eml, delivery/outbox.h).

#include <functional>
#include <string>
#include <vector>

#include "app/app.h"

namespace workspace::delivery {

// Who made the message.
enum class Origin {
  submission,         // a user's message (EmailSubmission/set, send-later)
  auto_reply,         // an out-of-office answer
  invitation,         // an invitation, update or cancellation of an event
  invitation_answer,  // a guest's answer to an invitation
  account_code,       // a sign-up or password reset code
  unsubscribe,        // a mailing list unsubscribe request by mail
};

struct OutgoingMessage {
  Origin origin = Origin::submission;
  std::string mail_from;             // envelope sender
  std::vector<std::string> rcpt_to;  // envelope recipients
  std::string raw;                   // RFC 5322 bytes with CRLF line ends
};

struct SendReport {
  std::vector<std::string> delivered;  // local recipients that got a copy
  std::vector<std::string> outside;    // recipients handed to the outside (the outbox)
  std::vector<std::string> unknown;    // addresses of a local domain nobody has
};

// Runs on every message before it is delivered or handed out; may change it.
using OutgoingStep = std::function<void(App&, OutgoingMessage&)>;
void add_outgoing_step(App& app, OutgoingStep step);

// Sends a message to every recipient (each address once, each local account
// one copy). A user's message to an address of a local domain that nobody
// has is not sent there (`unknown`); a message the server writes itself is
// never lost: a local recipient it cannot reach gets it in the outbox.
SendReport send_outgoing(App& app, OutgoingMessage message);

}  // namespace workspace::delivery
