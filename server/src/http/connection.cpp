/*
 * Serves each accepted socket from admission to close on one worker thread.
 * process_and_close_socket asks the gate for a place, does the TLS handshake if there is a
 * context, then loops over keep-alive requests, which httplib parses and answers through
 * ConnectionStream. The stream's waits for input are cut into short slices so that a stop, seen as
 * an invalid svr_sock_, is noticed soon. Handlers reach the connection's state through a
 * thread-local pointer, and what they set there decides whether the loop goes on.
 */
#include "http/connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <vector>

#include "auth/request_scope.h"
#include "base/limits.h"
#include "http/worker_pool.h"
#include "store/database.h"

namespace workspace::http {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kPollSlice{200};  // how soon a stopping server is noticed

// Points at a local of process_and_close_socket, so it is valid only on that thread and while the
// connection is served.
thread_local ConnectionInfo* t_connection = nullptr;

// A negative time becomes 0, since poll would take it as "wait for ever"; the upper bound keeps
// the result within an int.
int millis(Clock::duration d) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return static_cast<int>(std::clamp<long long>(ms, 0, 1 << 30));
}

std::pair<std::string, int> address_of(const sockaddr_storage& ss) {
  char text[INET6_ADDRSTRLEN] = {};
  if (ss.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(ss);
    inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    return {text, ntohs(in.sin_port)};
  }
  if (ss.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(ss);
    inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
    std::string s = text;
    // An IPv4 client on a dual-stack socket counts as its IPv4 address.
    if (s.rfind("::ffff:", 0) == 0 && s.find('.') != std::string::npos) s = s.substr(7);
    return {s, ntohs(in6.sin6_port)};
  }
  return {"", 0};
}

// On failure the address is empty, and the gate counts all such connections under that one empty
// key.
std::pair<std::string, int> peer_of(socket_t sock) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (getpeername(sock, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return {"", 0};
  return address_of(ss);
}

std::pair<std::string, int> local_of(socket_t sock) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (getsockname(sock, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return {"", 0};
  return address_of(ss);
}

// Splits the time into seconds and microseconds: 1500 ms becomes 1 s and 500000 µs.
void set_socket_timeout(socket_t sock, int option, std::chrono::milliseconds t) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(t.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((t.count() % 1000) * 1000);
  setsockopt(sock, SOL_SOCKET, option, &tv, sizeof tv);
}

// Reads and writes one connection, plain or TLS. While a request's headers
// are read it enforces their deadline, line count and total size.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(socket_t sock, SSL* ssl, std::function<bool()> running)
      : sock_(sock), ssl_(ssl), running_(std::move(running)) {}

  // Waits for the next request to begin; false when the connection stays idle
  // for too long, is closed, or the server stops.
  bool wait_for_request(std::chrono::milliseconds idle) {
    // The previous read may have taken in the start of the next request; poll cannot see bytes
    // that have already left the socket.
    if (buffered() > 0) return true;
    auto until = Clock::now() + idle;
    while (running_()) {
      auto left = until - Clock::now();
      if (left <= Clock::duration::zero()) return false;
      pollfd p{sock_, POLLIN, 0};
      int n = ::poll(&p, 1, std::min(millis(left), static_cast<int>(kPollSlice.count())));
      if (n < 0 && errno != EINTR) return false;
      if (n > 0) return true;  // data, or a close that the next read reports
    }
    return false;
  }

  // Call this after wait_for_request, so that idle time does not use up the header deadline. It
  // also restarts the counters, which cover one request.
  void begin_request() {
    in_headers_ = true;
    header_deadline_ = Clock::now() + limits::kHeaderDeadline;
    header_bytes_ = 0;
    header_lines_ = 0;
  }
  // Called once httplib has parsed the headers; later reads use the body timeout and are no longer
  // counted.
  void end_headers() { in_headers_ = false; }
  bool headers_done() const { return !in_headers_; }

  bool is_readable() const override { return buffered() > 0 || (ssl_ && SSL_pending(ssl_) > 0); }

  bool is_writable() const override {
    pollfd p{sock_, POLLOUT, 0};
    int n =
        ::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(limits::kWriteTimeout).count()));
    return n > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
  }

  ssize_t read(char* ptr, size_t size) override {
    if (size == 0) return 0;
    // Refill only when the buffer is used up, because fill() resets both offsets and would drop
    // unread bytes.
    if (buffered() == 0 && !fill()) return -1;
    size_t n = std::min(size, buffered());
    if (in_headers_) {
      // Header lines are read a byte at a time; count what they use up.
      for (size_t i = 0; i < n; ++i)
        if (buffer_[offset_ + i] == '\n') ++header_lines_;
      // The count covers bytes handed to the parser, not those received, so body bytes sharing the
      // buffer with the headers are not charged to them.
      header_bytes_ += n;
      if (header_bytes_ > limits::kMaxHeaderBytes || header_lines_ > limits::kMaxHeaderCount + 1)
        return -1;
    }
    std::memcpy(ptr, buffer_.data() + offset_, n);
    offset_ += n;
    return static_cast<ssize_t>(n);
  }

  // Returns the full size or -1, never a partial count; short writes are continued from `done`.
  ssize_t write(const char* ptr, size_t size) override {
    size_t done = 0;
    while (done < size) {
      ssize_t n;
      if (ssl_) {
        // SSL_write takes an int, so larger blocks go out in pieces of at most 1 GiB.
        int w =
            SSL_write(ssl_, ptr + done, static_cast<int>(std::min<size_t>(size - done, 1 << 30)));
        if (w <= 0) return -1;
        n = w;
      } else {
        if (!is_writable()) return -1;
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that could end the process.
        n = ::send(sock_, ptr + done, size - done, MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return -1;
      }
      done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    std::tie(ip, port) = peer_of(sock_);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    std::tie(ip, port) = local_of(sock_);
  }
  socket_t socket() const override { return sock_; }

 private:
  size_t buffered() const { return filled_ - offset_; }

  // Reads more bytes into the buffer within the time the current phase allows.
  bool fill() {
    offset_ = filled_ = 0;
    // The header deadline is fixed when the request begins, so bytes that trickle in do not extend
    // it. A body gets a fresh timeout for each refill.
    auto until = in_headers_ ? header_deadline_ : Clock::now() + limits::kBodyReadTimeout;
    while (running_()) {
      // OpenSSL may hold decrypted bytes that poll on the socket cannot report; without this check
      // the loop could wait for data it already has.
      if (ssl_ && SSL_pending(ssl_) > 0) return read_some();
      auto left = until - Clock::now();
      if (left <= Clock::duration::zero()) return false;
      pollfd p{sock_, POLLIN, 0};
      int n = ::poll(&p, 1, std::min(millis(left), static_cast<int>(kPollSlice.count())));
      if (n < 0 && errno != EINTR) return false;
      // A finished slice or an interrupted poll goes back to check for a stop and the deadline.
      if (n <= 0) continue;
      if (ssl_) {
        int r = SSL_read(ssl_, buffer_.data(), static_cast<int>(buffer_.size()));
        if (r > 0) {
          filled_ = static_cast<size_t>(r);
          return true;
        }
        int err = SSL_get_error(ssl_, r);
        // Only part of a TLS record has arrived, or the socket's short receive timeout passed.
        // Neither is fatal, so the loop tries again within the deadline.
        if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) continue;
        return false;
      }
      return read_some();
    }
    return false;
  }

  bool read_some() {
    ssize_t r;
    if (ssl_) {
      r = SSL_read(ssl_, buffer_.data(), static_cast<int>(buffer_.size()));
    } else {
      do {
        r = ::recv(sock_, buffer_.data(), buffer_.size(), 0);
      } while (r < 0 && errno == EINTR);
    }
    // Zero means that the peer closed; the stream treats it like an error.
    if (r <= 0) return false;
    filled_ = static_cast<size_t>(r);
    return true;
  }

  socket_t sock_;
  // Not owned: the caller's unique_ptr frees it after the stream is gone. Null for plain HTTP.
  SSL* ssl_;
  std::function<bool()> running_;
  std::array<char, 16 * 1024> buffer_{};
  size_t offset_ = 0;
  size_t filled_ = 0;
  bool in_headers_ = false;
  Clock::time_point header_deadline_{};
  size_t header_bytes_ = 0;
  size_t header_lines_ = 0;
};

// Clears the thread's pointer on every way out, so the worker's next job does not find a dead
// connection.
struct CurrentConnection {
  explicit CurrentConnection(ConnectionInfo* info) { t_connection = info; }
  ~CurrentConnection() { t_connection = nullptr; }
};

// The answer is built once and sent without blocking, so a refused client cannot hold up the
// worker.
void refuse_busy(socket_t sock) {
  static const std::string kAnswer = [] {
    std::string body = R"({"detail":"Too many open connections from your address."})";
    return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
           "Retry-After: 5\r\nConnection: close\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  }();
  ::send(sock, kAnswer.data(), kAnswer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Lets the client read the answer before the connection goes: a close with
// unread request bytes would reset it and could lose the answer.
void drain_briefly(socket_t sock) {
  ::shutdown(sock, SHUT_WR);
  std::array<char, 16 * 1024> sink{};
  // One deadline for the whole drain, not for each read; together with the 1 MiB cap it bounds how
  // long a client that keeps sending can occupy the worker.
  auto until = Clock::now() + std::chrono::seconds(1);
  std::size_t total = 0;
  while (total < 1024 * 1024) {
    auto left = until - Clock::now();
    if (left <= Clock::duration::zero()) break;
    pollfd p{sock, POLLIN, 0};
    if (::poll(&p, 1, millis(left)) <= 0) break;
    ssize_t n = ::recv(sock, sink.data(), sink.size(), 0);
    if (n <= 0) break;
    total += static_cast<size_t>(n);
  }
}

}  // namespace

ConnectionInfo* current_connection() { return t_connection; }

// Does not wait, and gives false outside a connection. A client that has shut down only its
// sending side also counts as gone.
bool peer_closed() {
  ConnectionInfo* info = t_connection;
  if (!info || info->socket == INVALID_SOCKET) return false;
  pollfd p{info->socket, POLLIN | POLLRDHUP, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  if (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) return true;
  char byte;
  // Peeking leaves the byte for the stream to read. Zero means an orderly close; a byte, or an
  // error such as "nothing there yet", counts as still open.
  ssize_t n = ::recv(info->socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return n == 0;
}

// Each true result needs one matching leave(); a refusal needs none.
bool ConnectionGate::enter(const std::string& address) {
  std::lock_guard lock(mutex_);
  auto& count = counts_[address];
  if (count >= per_address_ || open_ >= total_) {
    // The lookup above creates an entry at zero. If the total limit refuses a new address, that
    // entry is removed, so the map holds only addresses with open connections.
    if (count == 0) counts_.erase(address);
    return false;
  }
  ++count;
  ++open_;
  return true;
}

void ConnectionGate::leave(const std::string& address) {
  std::lock_guard lock(mutex_);
  auto it = counts_.find(address);
  // An unknown address changes nothing, which keeps the total in step with the per-address counts.
  if (it == counts_.end()) return;
  --open_;
  if (--it->second == 0) counts_.erase(it);
}

std::size_t ConnectionGate::open() const {
  std::lock_guard lock(mutex_);
  return open_;
}

TlsContext::TlsContext(const std::filesystem::path& cert, const std::filesystem::path& key) {
  ctx_ = SSL_CTX_new(TLS_server_method());
  if (!ctx_) throw std::runtime_error("cannot create a TLS context");
  SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
  SSL_CTX_set_options(ctx_, SSL_OP_NO_COMPRESSION | SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION);
  // The key check comes last because it compares the certificate and key that were just loaded.
  if (SSL_CTX_use_certificate_chain_file(ctx_, cert.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx_, key.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(ctx_) != 1) {
    // A constructor that throws gets no destructor call, so the context must be freed here.
    SSL_CTX_free(ctx_);
    throw std::runtime_error("cannot load the TLS certificate");
  }
}

TlsContext::~TlsContext() { SSL_CTX_free(ctx_); }

Server::Server(std::shared_ptr<ConnectionGate> gate, std::shared_ptr<TlsContext> tls)
    : gate_(std::move(gate)), tls_(std::move(tls)) {
  // httplib calls this when it starts listening and owns the returned pool. One job is a whole
  // connection, not a single request.
  new_task_queue = [] {
    return new WorkerPool(limits::kMaxWorkers, limits::kIdleWorkerExit,
                          [](const std::function<void()>& job) {
                            // Every job here serves a connection: its waits for the
                            // database are bounded.
                            Database::ClientScope client;
                            job();
                          });
  };
}

void Server::raise_backlog() {
  socket_t sock = svr_sock_;
  // Listening again on a socket that already listens just changes its backlog. Before binding
  // there is no valid socket and nothing happens.
  if (sock != INVALID_SOCKET) ::listen(sock, limits::kListenBacklog);
}

// Owns the socket: every path closes it once. The result is false only when process_request
// failed; refusals and failed handshakes return true.
bool Server::process_and_close_socket(socket_t sock) {
  const std::string peer = peer_of(sock).first;
  if (!gate_->enter(peer)) {
    // A TLS client could not read a plain answer before the handshake, so it is closed without
    // one.
    if (!tls_) refuse_busy(sock);
    ::close(sock);
    return true;
  }
  // Created only after enter() succeeded, so each return below gives the place back exactly once.
  struct Leave {
    ConnectionGate& gate;
    const std::string& peer;
    ~Leave() { gate.leave(peer); }
  } leave{*gate_, peer};

  // Declared before the stream, which keeps a raw pointer to it, so it is destroyed after the
  // stream.
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl(nullptr, SSL_free);
  if (tls_) {
    // A client that never starts its handshake is dropped at the deadline,
    // or at once when the server stops.
    auto until = Clock::now() + limits::kTlsHandshakeDeadline;
    bool hello = false;
    // Waiting in slices for the first bytes keeps a silent client from blocking SSL_accept, where
    // a stop would go unnoticed.
    while (!hello && svr_sock_ != INVALID_SOCKET && Clock::now() < until) {
      pollfd p{sock, POLLIN, 0};
      hello = ::poll(&p, 1, static_cast<int>(kPollSlice.count())) > 0;
    }
    if (!hello) {
      ::close(sock);
      return true;
    }
    ssl.reset(SSL_new(tls_->get()));
    set_socket_timeout(sock, SO_RCVTIMEO, limits::kTlsHandshakeDeadline);
    set_socket_timeout(sock, SO_SNDTIMEO, limits::kTlsHandshakeDeadline);
    if (!ssl || SSL_set_fd(ssl.get(), sock) != 1 || SSL_accept(ssl.get()) != 1) {
      // OpenSSL's error queue belongs to the thread; leftovers could mislead SSL_get_error on the
      // worker's next connection.
      ERR_clear_error();
      ::close(sock);
      return true;
    }
    // After the handshake a read that waits for the rest of a record returns after one slice, so
    // fill() can check for a stop and its deadline.
    set_socket_timeout(sock, SO_RCVTIMEO, std::chrono::milliseconds(kPollSlice));
    set_socket_timeout(sock, SO_SNDTIMEO, limits::kWriteTimeout);
  }

  ConnectionInfo info;
  info.socket = sock;
  CurrentConnection current(&info);
  ConnectionStream stream(sock, ssl.get(), [this] { return svr_sock_ != INVALID_SOCKET; });
  bool ok = true;
  for (std::size_t served = 0;
       served < limits::kKeepAliveMaxRequests && svr_sock_ != INVALID_SOCKET; ++served) {
    if (!stream.wait_for_request(limits::kKeepAliveIdle)) break;
    stream.begin_request();
    // `info` is shared by all requests on the connection; without the reset, one request's values
    // would carry over to the next.
    info.accept_encoding.clear();
    info.close_after_answer = false;
    bool closed = false;
    // With a maximum of 100, this is true when `served` is 99, so httplib can announce the close
    // in that answer.
    bool last = served + 1 == limits::kKeepAliveMaxRequests;
    RequestScope request;  // the bearer token is looked up once per request
    // httplib runs the callback after parsing the headers and before routing, so handlers already
    // find accept_encoding filled in.
    ok = process_request(stream, last, closed, [&](httplib::Request& req) {
      stream.end_headers();
      info.accept_encoding = req.get_header_value("Accept-Encoding");
      req.headers.erase("Accept-Encoding");
    });
    // Headers that never completed leave the rest of the connection unreadable.
    if (!ok || closed || info.close_after_answer || !stream.headers_done()) break;
  }
  if (ssl) {
    SSL_shutdown(ssl.get());
    ERR_clear_error();
  }
  // Needed only when request bytes were left unread; it must run before the full shutdown and
  // close.
  if (info.close_after_answer) drain_briefly(sock);
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return ok;
}

}  // namespace workspace::http
