#pragma once

// Unsubscribing from a mailing list on the user's behalf, from the message's
// List-Unsubscribe header: the one-click request of RFC 8058, or a message to
// the list's mailto: address.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "net/outgoing.h"

namespace workspace::mailactions {

// An https URL split into what a request needs.
struct HttpsTarget {
  std::string host;  // without brackets for IPv6
  int port = 443;
  std::string path;  // path and query, at least "/"
};

// Parses an https URL; nothing for any other scheme, user information in the
// authority, a bad port or control characters and spaces.
std::optional<HttpsTarget> parse_https_url(const std::string& url);

// The server's rule for outgoing connections (net/outgoing.h).
using net::is_public_address;

enum class OneClickResult {
  sent,     // the list's server accepted the request
  queued,   // could not be carried out from here; written to the outbox
  refused,  // the list's server answered with an error status
};

// Sends the one-click POST. Only public addresses are contacted; a target
// elsewhere, or one that cannot be reached, gets the request written to
// <data>/outbox/ as an .http file instead.
OneClickResult one_click_unsubscribe(App& app, const HttpsTarget& target);

// Writes the one-click request to the outbox folder and returns its path.
std::filesystem::path queue_one_click(App& app, const HttpsTarget& target);

// What a mailto: URI asks for. Only the recipients, `subject` and `body` are
// taken; other header fields (cc, bcc, ...) are ignored.
struct MailtoLink {
  std::vector<std::string> to;  // normalised addresses
  std::string subject;
  std::string body;
};

// Nothing when it is not a mailto: URI, has no valid recipient, or its
// percent-encoding is malformed.
std::optional<MailtoLink> parse_mailto(const std::string& uri);

}  // namespace workspace::mailactions
