/*
 * Accepts TLS connections on a loopback port and plays an IMAP server over them from a fixed list
 * of messages. The acceptor thread gives each client its own thread running serve(), which reads
 * command lines through read_line() and answers with send_all() until the client logs out or goes.
 * mutex_ guards the lists of sockets and threads, while sent_ and stopping_ are atomics. Serving
 * threads never close their socket: the destructor does, after joining them.
 */
#include "scripted_imap_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <stdexcept>

namespace workspace::testing {

namespace {

struct SslFree {
  void operator()(SSL* s) const { SSL_free(s); }
  void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};

// Loops because one SSL_write may take only part of the text. Empty text writes nothing and counts
// as sent.
bool send_all(SSL* ssl, const std::string& text) {
  std::size_t at = 0;
  while (at < text.size()) {
    int n = SSL_write(ssl, text.data() + at, static_cast<int>(text.size() - at));
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

// One CRLF-ended command line; false when the client has gone.
bool read_line(SSL* ssl, std::string& pending, std::string& line) {
  // Looks in pending before reading, so commands that arrive together are served one by one: "a1
  // NOOP\r\na2 LIST" yields "a1 NOOP" and keeps "a2 LIST" until its line end comes.
  for (;;) {
    auto end = pending.find("\r\n");
    if (end != std::string::npos) {
      line = pending.substr(0, end);
      pending.erase(0, end + 2);
      return true;
    }
    char buffer[4096];
    int n = SSL_read(ssl, buffer, sizeof buffer);
    if (n <= 0) return false;
    pending.append(buffer, static_cast<std::size_t>(n));
  }
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

ScriptedImapPeer::ScriptedImapPeer(std::filesystem::path certificate, std::filesystem::path key,
                                   std::vector<Message> messages)
    : certificate_(std::move(certificate)), key_(std::move(key)), messages_(std::move(messages)) {
  std::signal(SIGPIPE, SIG_IGN);  // a client that hangs up mid-answer
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The port stays 0, so the kernel picks a free one and getsockname() below reads it back.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener_, 8) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("the scripted IMAP peer could not listen");
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] {
    for (;;) {
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      // stopping_ catches a client accepted just as the destructor starts; it is closed here, not
      // served.
      if (fd < 0 || stopping_) {
        if (fd >= 0) ::close(fd);
        return;
      }
      std::lock_guard lock(mutex_);
      connections_.push_back(fd);
      threads_.emplace_back([this, fd] { serve(fd); });
    }
  });
}

ScriptedImapPeer::~ScriptedImapPeer() {
  // Order matters: with the acceptor joined first, no socket or thread can be added while the
  // lists below are walked.
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  ::close(listener_);
  std::lock_guard lock(mutex_);
  // The shutdown wakes threads blocked in a TLS read or write, so the joins can end. serve() takes
  // no lock, so joining under the mutex cannot deadlock.
  for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
  for (auto& t : threads_) t.join();
  for (int fd : connections_) ::close(fd);
}

void ScriptedImapPeer::serve(int fd) {
  std::unique_ptr<SSL_CTX, SslFree> ctx(SSL_CTX_new(TLS_server_method()));
  if (!ctx || SSL_CTX_use_certificate_chain_file(ctx.get(), certificate_.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx.get(), key_.c_str(), SSL_FILETYPE_PEM) != 1)
    return;
  std::unique_ptr<SSL, SslFree> ssl(SSL_new(ctx.get()));
  SSL_set_fd(ssl.get(), fd);
  if (SSL_accept(ssl.get()) != 1) return;
  SSL* s = ssl.get();
  if (!send_all(s, "* OK scripted peer ready\r\n")) return;
  std::string pending, line;
  const std::string count = std::to_string(messages_.size());
  while (read_line(s, pending, line)) {
    auto space = line.find(' ');
    std::string tag = line.substr(0, space);
    // Only the command is upper-cased; the tag must go back as the client wrote it. Commands
    // matched by no branch, such as LOGIN, just get the tagged OK.
    std::string rest = space == std::string::npos ? "" : upper(line.substr(space + 1));
    std::string answer;
    if (rest.rfind("CAPABILITY", 0) == 0) {
      answer = "* CAPABILITY IMAP4rev1\r\n";
    } else if (rest.rfind("LIST", 0) == 0) {
      answer = "* LIST (\\HasNoChildren) \"/\" INBOX\r\n";
    } else if (rest.rfind("STATUS", 0) == 0) {
      answer = "* STATUS INBOX (MESSAGES " + count + " UIDVALIDITY 7)\r\n";
    } else if (rest.rfind("SELECT", 0) == 0 || rest.rfind("EXAMINE", 0) == 0) {
      answer = "* " + count + " EXISTS\r\n* OK [UIDVALIDITY 7] UIDs valid\r\n";
    } else if (rest.rfind("LOGOUT", 0) == 0) {
      send_all(s, "* BYE\r\n" + tag + " OK bye\r\n");
      return;
    } else if (rest.find("FETCH") != std::string::npos && rest.find("BODY[") != std::string::npos) {
      // "UID FETCH 2 BODY[]" or "FETCH 2 BODY[HEADER]": UIDs are 1, 2, 3...
      auto at = rest.find("FETCH ") + 6;
      std::size_t uid = std::stoul(rest.substr(at));
      if (uid < 1 || uid > messages_.size()) {
        answer = "";
      } else {
        const Message& m = messages_[uid - 1];
        bool header_only = rest.find("BODY[HEADER]") != std::string::npos;
        // The literal's length has to match the bytes that follow: a 100-byte header with
        // body_bytes 1000 gives {1100}, or {100} for the header alone.
        std::size_t total = m.header.size() + (header_only ? 0 : m.body_bytes);
        std::string section = header_only ? "BODY[HEADER]" : "BODY[]";
        if (!send_all(s, "* " + std::to_string(uid) + " FETCH (UID " + std::to_string(uid) + " " +
                             section + " {" + std::to_string(total) + "}\r\n" + m.header))
          return;
        if (!header_only) {
          // One reused 64 KiB chunk keeps a huge body out of memory: 150,000 bytes go as 65,536,
          // 65,536 and 18,928.
          const std::string chunk(64 * 1024, 'x');
          std::size_t left = m.body_bytes;
          while (left > 0) {
            std::size_t n = std::min(left, chunk.size());
            if (!send_all(s, chunk.substr(0, n))) return;
            // Counted after the write succeeds, so headers and a chunk cut off by a hang-up stay
            // out.
            sent_ += n;
            left -= n;
          }
        }
        answer = ")\r\n";
      }
    } else if (rest.rfind("FETCH", 0) == 0) {
      for (std::size_t i = 1; i <= messages_.size(); ++i)
        answer += "* " + std::to_string(i) + " FETCH (UID " + std::to_string(i) +
                  " FLAGS (\\Seen) INTERNALDATE \"01-Jan-2024 10:00:00 +0000\" RFC822.SIZE " +
                  std::to_string(messages_[i - 1].announced_size) + ")\r\n";
    }
    if (!send_all(s, answer + tag + " OK done\r\n")) return;
  }
}

}  // namespace workspace::testing
