#pragma once

// The server's connection handling on top of httplib: every connection is
// read through a stream that bounds the time and size of a request's headers,
// connections are counted per client address, idle keep-alive connections
// are closed, workers grow with the number of open connections, and TLS is
// terminated here for the HTTPS listener. Handlers see the usual
// httplib::Request and Response.

#include <httplib.h>
#include <openssl/ssl.h>

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace workspace::http {

// What the connection layer knows about the request being served on the
// calling thread.
struct ConnectionInfo {
  // The client's Accept-Encoding. The header is taken off the request so that
  // httplib never compresses on its own; see http/compression.h.
  std::string accept_encoding;
  // Set when the answer goes out before the body was read: the connection
  // cannot carry another request.
  bool close_after_answer = false;
  socket_t socket = INVALID_SOCKET;
};

// The connection served on this thread; nullptr outside a connection.
ConnectionInfo* current_connection();

// True when the client of the current connection has gone away (closed or
// reset its end). For long answers such as event streams.
bool peer_closed();

// Open connections per client address, and in total.
class ConnectionGate {
 public:
  ConnectionGate(std::size_t per_address, std::size_t total)
      : per_address_(per_address), total_(total) {}
  bool enter(const std::string& address);
  void leave(const std::string& address);
  std::size_t open() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::size_t> counts_;
  std::size_t open_ = 0;
  std::size_t per_address_;
  std::size_t total_;
};

// A server certificate and key for the HTTPS listener.
class TlsContext {
 public:
  TlsContext(const std::filesystem::path& cert, const std::filesystem::path& key);
  ~TlsContext();
  TlsContext(const TlsContext&) = delete;
  TlsContext& operator=(const TlsContext&) = delete;
  SSL_CTX* get() const { return ctx_; }

 private:
  SSL_CTX* ctx_ = nullptr;
};

class Server : public httplib::Server {
 public:
  // `tls` null: plain HTTP.
  Server(std::shared_ptr<ConnectionGate> gate, std::shared_ptr<TlsContext> tls);
  // Call after binding: lets bursts of connections wait instead of being dropped.
  void raise_backlog();

 private:
  bool process_and_close_socket(socket_t sock) override;

  std::shared_ptr<ConnectionGate> gate_;
  std::shared_ptr<TlsContext> tls_;
};

}  // namespace workspace::http
