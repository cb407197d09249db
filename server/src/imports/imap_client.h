#pragma once

// A small IMAP client over libcurl: always encrypted, certificates checked,
// the address to connect to fixed in advance. Port 993 speaks TLS from the
// start and port 143 needs STARTTLS; on any other port TLS from the start is
// tried first, and STARTTLS (still required) when the server greets in plain
// text instead. Only the few commands an import needs.

#include <atomic>
#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace workspace::imports {

// How long a connection attempt and a stalled transfer may take.
inline constexpr long kConnectTimeoutSeconds = 20;
inline constexpr long kStallSeconds = 60;
// The usual ports of IMAP with TLS from the start, and of IMAP with STARTTLS.
inline constexpr int kImapsPort = 993;
inline constexpr int kImapPort = 143;
// How many messages one FETCH lists. libcurl refuses a command whose answer
// runs past its limit for response headers (about 150 such lines).
inline constexpr std::int64_t kListBatch = 50;

struct ImapTarget {
  std::string host;  // as the user typed it (checked against the certificate)
  int port = 993;
  std::string address;  // the resolved address to connect to
  std::string username;
  std::string password;
  std::string ca_file;  // certificates to trust instead of the system's; empty = system
};

// A failed IMAP exchange, with the sentence shown to the user.
struct ImapError : std::runtime_error {
  ImapError(const std::string& detail, bool cancelled_ = false)
      : std::runtime_error(detail), cancelled(cancelled_) {}
  bool cancelled;
};

struct RemoteFolder {
  std::string name;  // full path as the server names it
  char delimiter = '/';
  std::set<std::string> attributes;  // upper-cased: \NOSELECT, \SENT, \JUNK, ...
};

struct RemoteMessage {
  std::uint64_t uid = 0;
  std::set<std::string> flags;  // as the server writes them: \Seen, $Forwarded, ...
  std::string internal_date;    // "17-Jul-1996 02:44:25 -0700"
  std::int64_t size = 0;
};

class ImapClient {
 public:
  // `cancel` is polled during every transfer; setting it ends the running one.
  ImapClient(ImapTarget target, const std::atomic<bool>& cancel);
  ~ImapClient();
  ImapClient(const ImapClient&) = delete;
  ImapClient& operator=(const ImapClient&) = delete;

  // Signs in and lists every folder.
  std::vector<RemoteFolder> folders();
  // The messages of a folder with their flags, dates and sizes.
  std::vector<RemoteMessage> messages(const std::string& folder);
  // The header of one message, or the whole message.
  std::string header(const std::string& folder, std::uint64_t uid);
  std::string message(const std::string& folder, std::uint64_t uid);
  // Takes \Seen off again (fetching a message marks it read on the server).
  void mark_unseen(const std::string& folder, std::uint64_t uid);
  // The import was asked to stop (its user cancelled it or is being deleted).
  bool cancelled() const { return cancel_; }

 private:
  enum class Tls { from_start, starttls, to_find };
  std::string run(const std::string& path, const std::string& command);
  int perform(const std::string& path, const std::string& command, std::string& body, char* error);
  std::string url(const std::string& path) const;
  void* curl_ = nullptr;
  Tls tls_ = Tls::to_find;
  ImapTarget target_;
  const std::atomic<bool>& cancel_;
};

// Reads the untagged LIST and FETCH lines libcurl hands over.
std::vector<RemoteFolder> parse_list(const std::string& response);
std::vector<RemoteMessage> parse_fetch(const std::string& response);
// The MESSAGES count of a STATUS answer.
std::optional<std::int64_t> parse_status_messages(const std::string& response);
// INTERNALDATE to Unix seconds.
std::optional<std::int64_t> parse_internal_date(const std::string& text);

}  // namespace workspace::imports
