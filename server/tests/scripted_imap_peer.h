#pragma once

// A hostile IMAP server for tests: speaks just enough IMAP over TLS (from
// the start, with a given certificate) for an import to list one inbox and
// fetch its messages, and lies about them as told: each message is
// announced with one size in the FETCH list and sent with another.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace workspace::testing {

class ScriptedImapPeer {
 public:
  struct Message {
    std::string header;               // sent for BODY[HEADER] and at the start of BODY[]
    std::size_t body_bytes = 0;       // then this many bytes of body, made on the fly
    std::int64_t announced_size = 0;  // the RFC822.SIZE the FETCH list gives
  };

  ScriptedImapPeer(std::filesystem::path certificate, std::filesystem::path key,
                   std::vector<Message> messages);
  ~ScriptedImapPeer();
  ScriptedImapPeer(const ScriptedImapPeer&) = delete;
  ScriptedImapPeer& operator=(const ScriptedImapPeer&) = delete;

  int port() const { return port_; }
  // Bytes of message bodies written to clients so far.
  std::size_t body_bytes_sent() const { return sent_; }

 private:
  void serve(int fd);

  std::filesystem::path certificate_, key_;
  std::vector<Message> messages_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<std::size_t> sent_{0};
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<int> connections_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace workspace::testing
