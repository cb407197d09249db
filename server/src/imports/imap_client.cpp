/*
 * Talks to an IMAP server through libcurl: lists folders and messages, fetches headers and whole
 * messages, and clears the seen mark. Each operation gives a path and a command to run, which has
 * perform do the transfer, gathers the answer in a Spool and turns failures into ImapError; the
 * parse functions then read listings line by line. The curl handle is kept between calls so that
 * its connection can be used again, and the TLS mode, once found, is kept too. Sockets are
 * registered with the Cancellation, so that a request can break off a transfer that is blocked.
 */
#include "imports/imap_client.h"

#include <curl/curl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <memory>

#include "net/ca_trust.h"
#include "util/percent.h"

namespace workspace::imports {

namespace {

// libcurl does not copy a CURLOPT_RESOLVE list, so the list has to live until the transfer is
// over; this frees it on every way out.
struct SList {
  curl_slist* list = nullptr;
  ~SList() { curl_slist_free_all(list); }
};

// A non-zero result makes libcurl stop with CURLE_ABORTED_BY_CALLBACK, which run reports as a
// cancellation.
int progress(void* cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const Cancellation*>(cancel)->requested() ? 1 : 0;
}

// Creating the socket through the Cancellation registers it from the start. After a cancel no
// socket is made, and CURL_SOCKET_BAD makes the connection attempt fail.
curl_socket_t open_socket(void* cancel, curlsocktype, curl_sockaddr* address) {
  int fd = static_cast<Cancellation*>(cancel)->open_socket(address->family, address->socktype,
                                                           address->protocol);
  return fd < 0 ? CURL_SOCKET_BAD : fd;
}

int close_socket(void* cancel, curl_socket_t fd) {
  static_cast<Cancellation*>(cancel)->close_socket(fd);
  return 0;
}

// A folder name as it goes back to the server: an IMAP quoted string.
std::string quoted(const std::string& folder) {
  // A quote or backslash gets a backslash before it, so a"b becomes "a\"b". A line break is
  // refused because it would end the command in the middle of the name.
  std::string out = "\"";
  for (char c : folder) {
    if (c == '\r' || c == '\n' || c == '\0')
      throw ImapError("The mail server sent a folder name that cannot be used.");
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

// A colon cannot occur in a host name or an IPv4 address, so finding one is enough.
bool is_ipv6(const std::string& host) { return host.find(':') != std::string::npos; }

std::string upper(std::string s) {
  // toupper is undefined for negative values, which a plain char can hold for bytes above 127;
  // hence the cast.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The sentence the user sees for a failed exchange.
std::string detail_of(CURLcode code, const ImapTarget& t, const char* error_buffer) {
  std::string where = t.host + " on port " + std::to_string(t.port);
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return "Couldn't find the mail server " + t.host + ". Check the server name.";
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
      return "Couldn't reach the mail server " + where + ".";
    case CURLE_LOGIN_DENIED:
      return "The mail server refused the sign-in. Check your email address and password "
             "(Gmail and Outlook need an app password).";
    case CURLE_PEER_FAILED_VERIFICATION:
#if LIBCURL_VERSION_NUM < 0x073e00
    // From this libcurl version on both names have the same value, and a repeated case label would
    // not compile.
    case CURLE_SSL_CACERT:
#endif
      return "The certificate of " + t.host +
             " could not be verified, so your password was not sent to it.";
    case CURLE_USE_SSL_FAILED:
      return "The mail server " + where +
             " does not offer an encrypted connection, so your password was not sent to it.";
    case CURLE_SSL_CONNECT_ERROR:
      return "Couldn't set up an encrypted connection with " + where + ".";
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_WEIRD_SERVER_REPLY:
      return "The mail server " + where +
             " closed the connection or did not answer as an IMAP "
             "server.";
    case CURLE_QUOTE_ERROR:
      // An empty buffer means libcurl gave no details, so its general text for the code is used;
      // run clears the buffer before each try.
      return "The mail server refused a command: " +
             std::string(error_buffer[0] ? error_buffer : curl_easy_strerror(code));
    default:
      return "The import failed: " +
             std::string(error_buffer[0] ? error_buffer : curl_easy_strerror(code)) + ".";
  }
}

// Reads an IMAP string at `pos`: "quoted", an atom, or NIL.
std::optional<std::string> read_string(const std::string& s, std::size_t& pos) {
  while (pos < s.size() && s[pos] == ' ') ++pos;
  if (pos >= s.size()) return std::nullopt;
  std::string out;
  if (s[pos] == '"') {
    ++pos;
    while (pos < s.size() && s[pos] != '"') {
      // Skips the escaping backslash and keeps the character after it, so an escaped quote does
      // not end the string.
      if (s[pos] == '\\' && pos + 1 < s.size()) ++pos;
      out += s[pos++];
    }
    // The text ended before the closing quote, so there is no complete string to return.
    if (pos >= s.size()) return std::nullopt;
    ++pos;
    return out;
  }
  if (s[pos] == '{') return std::nullopt;  // a literal: not carried by this transport
  while (pos < s.size() && s[pos] != ' ' && s[pos] != '\r' && s[pos] != '\n') out += s[pos++];
  // NIL comes back as the plain word "NIL". An atom does not stop at a bracket either: "4321)" is
  // returned whole, and parse_fetch takes the bracket off.
  return out;
}

// The words of a parenthesised list starting at `pos` ("(\Seen \Flagged)").
std::optional<std::vector<std::string>> read_list(const std::string& s, std::size_t& pos) {
  while (pos < s.size() && s[pos] == ' ') ++pos;
  if (pos >= s.size() || s[pos] != '(') return std::nullopt;
  // Ends at the first closing bracket, so nested lists are not understood. pos moves only on
  // success, and "()" gives an empty list rather than nothing.
  auto close = s.find(')', pos);
  if (close == std::string::npos) return std::nullopt;
  std::vector<std::string> out;
  std::string inner = s.substr(pos + 1, close - pos - 1), word;
  for (char c : inner) {
    if (c == ' ') {
      if (!word.empty()) out.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) out.push_back(word);
  pos = close + 1;
  return out;
}

// Accepts both CRLF and bare LF, keeps blank lines, and returns a last line that has no line end.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto end = text.find('\n', pos);
    std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return out;
}

}  // namespace

// What one transfer received: in memory while small, then in an unnamed
// file, and never more than its cap whatever the server announced.
struct Spool {
  explicit Spool(std::size_t max) : max_bytes(max) {}
  ~Spool() {
    if (file) std::fclose(file);
  }
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  bool add(const char* data, std::size_t n) {
    // size never exceeds max_bytes, so this subtraction cannot wrap, whereas size + n could.
    if (n > max_bytes - size) {
      over = true;
      return false;
    }
    if (!file && memory.size() + n > kSpoolInMemoryBytes) {
      // The temporary file disappears when it is closed, so no path needs cleaning up. If the move
      // to disk fails, `over` stays false and run reports a failed import, not an oversized
      // answer.
      file = std::tmpfile();
      if (!file || std::fwrite(memory.data(), 1, memory.size(), file) != memory.size())
        return false;
      memory.clear();
      memory.shrink_to_fit();
    }
    if (file) {
      if (std::fwrite(data, 1, n, file) != n) return false;
    } else {
      memory.append(data, n);
    }
    size += n;
    return true;
  }

  // Everything received, as one string of its exact size.
  std::string text() {
    // Moves the buffer out, so the text can be taken only once.
    if (!file) return std::move(memory);
    std::string out(size, '\0');
    std::rewind(file);
    if (std::fread(out.data(), 1, size, file) != size)
      throw ImapError("The import could not read back a message it received.");
    return out;
  }

  // Makes the spool ready for a second try under the same cap.
  void clear() {
    if (file) std::fclose(file);
    file = nullptr;
    memory.clear();
    size = 0;
    over = false;
  }

  std::size_t max_bytes;
  std::size_t size = 0;
  bool over = false;
  std::string memory;
  std::FILE* file = nullptr;
};

namespace {
std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
  // Anything but the full count makes libcurl stop the transfer.
  return static_cast<Spool*>(out)->add(data, size * count) ? size * count : 0;
}
}  // namespace

void Cancellation::request() {
  std::lock_guard lock(mutex_);
  requested_ = true;
  // shutdown wakes a thread blocked on the socket but leaves the descriptor open; libcurl still
  // closes it through close_socket.
  for (int fd : sockets_) ::shutdown(fd, SHUT_RDWR);
}

int Cancellation::open_socket(int family, int type, int protocol) {
  std::lock_guard lock(mutex_);
  // Test and registration share one lock, so a request either finds the new socket in the set or
  // prevents its creation.
  if (requested_) return -1;
  int fd = ::socket(family, type | SOCK_CLOEXEC, protocol);
  if (fd >= 0) sockets_.insert(fd);
  return fd;
}

void Cancellation::close_socket(int fd) {
  std::lock_guard lock(mutex_);
  // Forgotten and closed under the same lock, so request cannot shut down a descriptor number that
  // has since been given to something else.
  sockets_.erase(fd);
  ::close(fd);
}

std::vector<RemoteFolder> parse_list(const std::string& response) {
  std::vector<RemoteFolder> out;
  for (const auto& line : lines_of(response)) {
    if (line.rfind("* LIST ", 0) != 0) continue;
    // Starts after the 7 characters of "* LIST ". From * LIST (\Noselect) "/" "Work" come the
    // attribute \NOSELECT, the delimiter / and the name Work. Lines that do not fit this shape are
    // skipped.
    std::size_t pos = 7;
    auto attrs = read_list(line, pos);
    if (!attrs) continue;
    auto delimiter = read_string(line, pos);
    auto name = read_string(line, pos);
    if (!delimiter || !name || name->empty()) continue;
    RemoteFolder f;
    f.name = *name;
    // NIL, for a server without a hierarchy, is three characters long and so becomes '\0'.
    f.delimiter = delimiter->size() == 1 ? (*delimiter)[0] : '\0';
    for (const auto& a : *attrs) f.attributes.insert(upper(a));
    out.push_back(std::move(f));
  }
  return out;
}

// Reads key and value pairs in whatever order the server sends them. In * 3 FETCH (UID 17 FLAGS
// (\Seen) RFC822.SIZE 4321) the UID is 17, the flags hold \Seen and the size is 4321. An
// unreadable value ends the line, keeping what was read before it.
std::vector<RemoteMessage> parse_fetch(const std::string& response) {
  std::vector<RemoteMessage> out;
  for (const auto& line : lines_of(response)) {
    if (line.rfind("* ", 0) != 0) continue;
    auto fetch = line.find(" FETCH (");
    if (fetch == std::string::npos) continue;
    RemoteMessage m;
    // " FETCH (" is 8 characters long, so this lands on the first key.
    std::size_t pos = fetch + 8;
    while (pos < line.size() && line[pos] != ')') {
      auto key = read_string(line, pos);
      if (!key || key->empty()) break;
      std::string k = upper(*key);
      if (k == "FLAGS") {
        auto flags = read_list(line, pos);
        if (!flags) break;
        m.flags.insert(flags->begin(), flags->end());
      } else if (k == "INTERNALDATE") {
        auto v = read_string(line, pos);
        if (!v) break;
        m.internal_date = *v;
      } else {
        auto v = read_string(line, pos);
        if (!v) break;
        // The last value carries the list's closing bracket. Dropping it and stepping back one
        // place leaves pos on the bracket, which ends the loop.
        if (!v->empty() && v->back() == ')') {
          v->pop_back();
          --pos;
        }
        try {
          if (k == "UID") m.uid = std::stoull(*v);
          if (k == "RFC822.SIZE") m.size = std::stoll(*v);
        } catch (...) {
          break;
        }
      }
    }
    // IMAP does not assign UID 0, so such an entry could not be fetched later.
    if (m.uid != 0) out.push_back(std::move(m));
  }
  return out;
}

// `item` must be in upper case, as the server's words are raised before comparing. * STATUS "Work
// (old)" (MESSAGES 231) gives 231 for MESSAGES. max_digits keeps the number within what stoll can
// hold.
std::optional<std::int64_t> parse_status_number(const std::string& response,
                                                const std::string& item, std::size_t max_digits) {
  for (const auto& line : lines_of(response)) {
    if (line.rfind("* STATUS ", 0) != 0) continue;
    // The attribute list closes the line, after the folder name.
    std::size_t pos = line.rfind('(');
    if (pos == std::string::npos) continue;
    auto words = read_list(line, pos);
    if (!words) continue;
    for (std::size_t i = 0; i + 1 < words->size(); i += 2) {
      const std::string& n = (*words)[i + 1];
      if (upper((*words)[i]) != item) continue;
      if (n.empty() || n.size() > max_digits ||
          !std::all_of(n.begin(), n.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
      return std::stoll(n);
    }
  }
  return std::nullopt;
}

std::optional<std::int64_t> parse_status_messages(const std::string& response) {
  return parse_status_number(response, "MESSAGES", 9);
}

std::optional<std::int64_t> parse_internal_date(const std::string& text) {
  std::tm tm{};
  // The leading space in the format lets a day padded with a space through, as in " 7-Jul-1996".
  const char* end = strptime(text.c_str(), " %d-%b-%Y %H:%M:%S %z", &tm);
  if (!end) return std::nullopt;
  // Read before timegm, which may overwrite it. For 02:44:25 -0700 the offset is -25200; timegm
  // takes the clock time as UTC, and subtracting the offset gives 09:44:25 UTC.
  long offset = tm.tm_gmtoff;
  tm.tm_isdst = 0;
  std::time_t utc = timegm(&tm);
  if (utc == static_cast<std::time_t>(-1)) return std::nullopt;
  return static_cast<std::int64_t>(utc) - offset;
}

ImapClient::ImapClient(ImapTarget target, Cancellation& cancel)
    : target_(std::move(target)), cancel_(cancel) {
  // The two standard ports settle the TLS mode at once, so run does not have to find it by trying.
  if (target_.port == kImapsPort) tls_ = Tls::from_start;
  if (target_.port == kImapPort) tls_ = Tls::starttls;
  curl_ = curl_easy_init();
  if (!curl_) throw ImapError("The import could not start.");
}

// Closing a kept connection calls close_socket on the Cancellation, which therefore has to outlive
// this client.
ImapClient::~ImapClient() {
  if (curl_) curl_easy_cleanup(static_cast<CURL*>(curl_));
}

std::string ImapClient::url(const std::string& path) const {
  // Brackets keep the colons of an IPv6 address apart from the one before the port.
  std::string host = is_ipv6(target_.host) ? "[" + target_.host + "]" : target_.host;
  // A mode still to be found is tried as imaps first.
  std::string scheme = tls_ == Tls::starttls ? "imap://" : "imaps://";
  return scheme + host + ":" + std::to_string(target_.port) + "/" + path;
}

std::string ImapClient::run(const std::string& path, const std::string& command,
                            std::size_t max_bytes) {
  auto cancelled = [] {
    return ImapError("The import was cancelled.", ImapError::Kind::cancelled);
  };
  // Spares a connection attempt when the cancel came between two commands.
  if (cancel_.requested()) throw cancelled();
  Spool body(max_bytes);
  char error[CURL_ERROR_SIZE] = {0};
  auto code = static_cast<CURLcode>(perform(path, command, body, error));
  if (tls_ == Tls::to_find) {
    // A server that greets in plain text makes the TLS handshake fail at
    // once: it wants STARTTLS on this port.
    tls_ = code == CURLE_SSL_CONNECT_ERROR ? Tls::starttls : Tls::from_start;
    if (tls_ == Tls::starttls && !cancel_.requested()) {
      // The failed handshake must leave no bytes or error text behind for the second try.
      body.clear();
      error[0] = 0;
      code = static_cast<CURLcode>(perform(path, command, body, error));
    }
  }
  // Comes before the other codes, because a socket shut down by a cancel can show up as a receive
  // or connection error and would be blamed on the server.
  if (code == CURLE_ABORTED_BY_CALLBACK || cancel_.requested()) throw cancelled();
  // The cap can be hit in two ways: by bytes counted as they arrive, or by a size announced in
  // advance.
  if (body.over || code == CURLE_FILESIZE_EXCEEDED) {
    // The rest of the answer may still be on its way: the next command
    // starts on a new connection.
    curl_easy_cleanup(static_cast<CURL*>(curl_));
    curl_ = curl_easy_init();
    if (!curl_) throw ImapError("The import could not go on.");
    throw ImapError("The mail server sent more than " + std::to_string(max_bytes) +
                        " bytes where at most that was expected.",
                    ImapError::Kind::too_large);
  }
  if (code == CURLE_LOGIN_DENIED)
    throw ImapError(detail_of(code, target_, error), ImapError::Kind::sign_in_refused);
  if (code != CURLE_OK) throw ImapError(detail_of(code, target_, error));
  return body.text();
}

int ImapClient::perform(const std::string& path, const std::string& command, Spool& body,
                        char* error) {
  CURL* c = static_cast<CURL*>(curl_);
  // Drops the previous call's options, some of which point to buffers that are gone by now, but
  // keeps open connections for reuse.
  curl_easy_reset(c);
  SList resolve;
  std::string fixed = url(path);
  curl_easy_setopt(c, CURLOPT_URL, fixed.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "imap,imaps");
  curl_easy_setopt(c, CURLOPT_USERNAME, target_.username.c_str());
  curl_easy_setopt(c, CURLOPT_PASSWORD, target_.password.c_str());
  curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 requires the certificate to match the host name in the URL.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  net::trust_system_and_extra(c, target_.ca_file);
  // Connect only to the address that was checked, whatever the name resolves to now.
  if (!target_.address.empty() && target_.address != target_.host) {
    std::string a = is_ipv6(target_.address) ? "[" + target_.address + "]" : target_.address;
    // The entry reads host:port:address. The URL keeps the name, so the certificate is still
    // checked against the name and not the address.
    resolve.list = curl_slist_append(
        nullptr, (target_.host + ":" + std::to_string(target_.port) + ":" + a).c_str());
    curl_easy_setopt(c, CURLOPT_RESOLVE, resolve.list);
  }
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  // Together with the next option, gives up when less than one byte a second arrives for
  // kStallSeconds. A long transfer that keeps moving is not cut off.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  // A server that stops answering between commands (after the greeting, a
  // SELECT, a STORE) is given up on as well.
  curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, kStallSeconds);
  // Stops libcurl from using signals for its timeouts, which do not work well with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  // A literal announced larger than the cap is refused before it is read.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(body.max_bytes));
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &cancel_);
  // The connection's sockets are the cancellation's to shut down; a
  // connection kept open for the next command keeps these callbacks.
  curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, open_socket);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &cancel_);
  curl_easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, close_socket);
  curl_easy_setopt(c, CURLOPT_CLOSESOCKETDATA, &cancel_);
  // Without a command libcurl fetches the message or section that the URL names, which is what
  // header and message rely on.
  if (!command.empty()) curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, command.c_str());
  return curl_easy_perform(c);
}

// The * pattern matches folders at every depth.
std::vector<RemoteFolder> ImapClient::folders() { return parse_list(run("", "LIST \"\" \"*\"")); }

std::vector<RemoteMessage> ImapClient::messages(const std::string& folder) {
  auto count = parse_status_messages(run("", "STATUS " + quoted(folder) + " (MESSAGES)"));
  if (!count)
    throw ImapError("The mail server did not say how many messages " + folder + " holds.");
  // In batches, as libcurl limits how long one answer may be.
  std::vector<RemoteMessage> out;
  // With 1200 messages and batches of 500, the ranges would be 1:500, 501:1000 and 1001:1200. An
  // empty folder sends no FETCH, for which 1:0 would be no usable range.
  for (std::int64_t first = 1; first <= *count; first += kListBatch) {
    std::int64_t last = std::min(*count, first + kListBatch - 1);
    // The folder in the path makes libcurl select it first, as FETCH works on the selected folder.
    // The ranges are sequence numbers, so the UID is requested along with the rest.
    auto batch = parse_fetch(
        run(percent_encode(folder), "FETCH " + std::to_string(first) + ":" + std::to_string(last) +
                                        " (UID FLAGS INTERNALDATE RFC822.SIZE)"));
    out.insert(out.end(), std::make_move_iterator(batch.begin()),
               std::make_move_iterator(batch.end()));
  }
  return out;
}

std::optional<std::uint64_t> ImapClient::uid_validity(const std::string& folder) {
  // Ten digits hold the largest 32-bit value, 4294967295. Zero is not a valid UIDVALIDITY and is
  // treated like no answer.
  auto n = parse_status_number(run("", "STATUS " + quoted(folder) + " (UIDVALIDITY)"),
                               "UIDVALIDITY", 10);
  if (!n || *n == 0) return std::nullopt;
  return static_cast<std::uint64_t>(*n);
}

// The URL names the HEADER section, so only the header lines are transferred and max_bytes caps
// just those.
std::string ImapClient::header(const std::string& folder, std::uint64_t uid,
                               std::size_t max_bytes) {
  return run(percent_encode(folder) + "/;UID=" + std::to_string(uid) + "/;SECTION=HEADER", "",
             max_bytes);
}

std::string ImapClient::message(const std::string& folder, std::uint64_t uid,
                                std::size_t max_bytes) {
  return run(percent_encode(folder) + "/;UID=" + std::to_string(uid), "", max_bytes);
}

void ImapClient::mark_unseen(const std::string& folder, std::uint64_t uid) {
  // Takes away \Seen alone and leaves the other flags as they are; .SILENT asks the server not to
  // send the new flags back.
  run(percent_encode(folder), "UID STORE " + std::to_string(uid) + " -FLAGS.SILENT (\\Seen)");
}

}  // namespace workspace::imports
