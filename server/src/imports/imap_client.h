#pragma once

// A small IMAP client over libcurl: always encrypted, certificates checked,
// the address to connect to fixed in advance. Port 993 speaks TLS from the
// start and port 143 needs STARTTLS; on any other port TLS from the start is
// tried first, and STARTTLS (still required) when the server greets in plain
// text instead. Only the few commands an import needs.

#include <atomic>
#include <cstdint>
#include <mutex>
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
  std::string ca_file;  // certificates trusted besides the system's; empty = the system's only
};

// The most one answer may hold that is not a message (folder lists, flags).
inline constexpr std::size_t kMaxAnswerBytes = 16 * 1024 * 1024;
// How much of a message is held in memory before the rest goes to a file.
inline constexpr std::size_t kSpoolInMemoryBytes = 1024 * 1024;

// A failed IMAP exchange, with the sentence shown to the user.
struct ImapError : std::runtime_error {
  enum class Kind {
    failed,
    cancelled,
    sign_in_refused,  // the user's name or password
    too_large,        // a message past the cap it was fetched with; the connection is dropped
  };
  explicit ImapError(const std::string& detail, Kind kind_ = Kind::failed)
      : std::runtime_error(detail), kind(kind_) {}
  Kind kind;
};

// Stops a client from another thread. Transfers poll it; and since libcurl
// does not call back while it waits for the server's answer, the sockets of
// the client's connections are shut down too, which ends that wait at once.
class Cancellation {
 public:
  void request();
  bool requested() const { return requested_; }

  // For the client: its sockets are made and closed through these, so that
  // a socket is never shut down after its number was given to another.
  int open_socket(int family, int type, int protocol);  // -1 once cancelled
  void close_socket(int fd);

 private:
  std::mutex mutex_;
  std::atomic<bool> requested_{false};
  std::set<int> sockets_;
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

struct Spool;  // what one transfer received

class ImapClient {
 public:
  // A request on `cancel` ends the running transfer and every later one.
  ImapClient(ImapTarget target, Cancellation& cancel);
  ~ImapClient();
  ImapClient(const ImapClient&) = delete;
  ImapClient& operator=(const ImapClient&) = delete;

  // Signs in and lists every folder.
  std::vector<RemoteFolder> folders();
  // The messages of a folder with their flags, dates and sizes.
  std::vector<RemoteMessage> messages(const std::string& folder);
  // The folder's UIDVALIDITY, when the server says it.
  std::optional<std::uint64_t> uid_validity(const std::string& folder);
  // The header of one message, or the whole message, read up to `max_bytes`
  // whatever size the server announced: past it, ImapError too_large.
  std::string header(const std::string& folder, std::uint64_t uid, std::size_t max_bytes);
  std::string message(const std::string& folder, std::uint64_t uid, std::size_t max_bytes);
  // Takes \Seen off again (fetching a message marks it read on the server).
  void mark_unseen(const std::string& folder, std::uint64_t uid);
  // The import was asked to stop (its user cancelled it or is being deleted).
  bool cancelled() const { return cancel_.requested(); }

 private:
  enum class Tls { from_start, starttls, to_find };
  std::string run(const std::string& path, const std::string& command,
                  std::size_t max_bytes = kMaxAnswerBytes);
  int perform(const std::string& path, const std::string& command, Spool& body, char* error);
  std::string url(const std::string& path) const;
  void* curl_ = nullptr;
  Tls tls_ = Tls::to_find;
  ImapTarget target_;
  Cancellation& cancel_;
};

// Reads the untagged LIST and FETCH lines libcurl hands over.
std::vector<RemoteFolder> parse_list(const std::string& response);
std::vector<RemoteMessage> parse_fetch(const std::string& response);
// The MESSAGES count, or another number, of a STATUS answer.
std::optional<std::int64_t> parse_status_messages(const std::string& response);
std::optional<std::int64_t> parse_status_number(const std::string& response,
                                                const std::string& item, std::size_t max_digits);
// INTERNALDATE to Unix seconds.
std::optional<std::int64_t> parse_internal_date(const std::string& text);

}  // namespace workspace::imports
