#pragma once

#include <array>
#include <mutex>

typedef void CURLSH;
typedef void CURL;

namespace corvane::http {

// Connections, TLS sessions and DNS answers shared by every transfer, so
// consecutive requests to the server reuse one connection instead of paying
// a new TLS handshake each. Thread-safe.
class ConnectionShare {
 public:
  ConnectionShare();
  ~ConnectionShare();
  ConnectionShare(const ConnectionShare&) = delete;
  ConnectionShare& operator=(const ConnectionShare&) = delete;

  void apply(CURL* curl) const;

  // libcurl lock callbacks (public for the C trampolines only).
  void lock(int data);
  void unlock(int data);

 private:
  CURLSH* share_;
  std::array<std::mutex, 16> mutexes_;
};

}  // namespace corvane::http
