// One instance per user and display over an abstract Unix socket: binding
// the name is the claim (the kernel frees it when the process ends, so a
// crashed instance leaves nothing stale behind), and a later start connects,
// sends its arguments as a JSON array and waits for "ok" before it exits.
// The peer's user is checked on both ends with SO_PEERCRED.
#include "platform/single_instance.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

namespace corvane::platform {
namespace {

// How long either side waits for the other within one hand-over.
constexpr int kHandOverTimeoutMs = 3000;
// Attempts when the name is taken but its holder does not answer (it may be
// starting up or shutting down).
constexpr int kClaimAttempts = 20;
constexpr int kClaimRetryMs = 100;
constexpr const char kAnswer[] = "ok\n";

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

sockaddr_un address_of(const std::string& name, socklen_t& length) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A leading NUL makes the name abstract: no file, gone with the process.
  const auto size = std::min(name.size(), sizeof address.sun_path - 2);
  std::memcpy(address.sun_path + 1, name.data(), size);
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + size);
  return address;
}

bool same_user(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
         credentials.uid == ::getuid();
}

bool wait_for(int fd, short events) {
  pollfd entry{fd, events, 0};
  int ready;
  do {
    ready = ::poll(&entry, 1, kHandOverTimeoutMs);
  } while (ready < 0 && errno == EINTR);
  return ready > 0 && (entry.revents & events) != 0;
}

bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    if (!wait_for(fd, POLLOUT)) return false;
    const auto n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads until the peer closes its side, at most `limit` bytes.
bool read_all(int fd, std::string& text, std::size_t limit) {
  char buffer[4096];
  for (;;) {
    if (!wait_for(fd, POLLIN)) return false;
    const auto n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > limit) return false;
  }
}

// The hand-over as a later start makes it; false when nobody took it.
bool hand_over(const std::string& name, const std::vector<std::string>& arguments) {
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return false;
  socklen_t length = 0;
  const auto address = address_of(name, length);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) return false;
  if (!same_user(fd.get())) return false;
  if (!write_all(fd.get(), nlohmann::json(arguments).dump())) return false;
  ::shutdown(fd.get(), SHUT_WR);
  std::string answer;
  return read_all(fd.get(), answer, sizeof kAnswer) && answer == kAnswer;
}

class UnixInstanceListener final : public InstanceListener {
 public:
  explicit UnixInstanceListener(Fd socket) : socket_(std::move(socket)) {
    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) throw std::runtime_error(std::strerror(errno));
    wake_read_ = Fd(pipe_ends[0]);
    wake_write_ = Fd(pipe_ends[1]);
  }

  ~UnixInstanceListener() override {
    if (thread_.joinable()) {
      const char stop = 1;
      [[maybe_unused]] const auto n = ::write(wake_write_.get(), &stop, 1);
      thread_.join();
    }
  }

  void start(ArgumentsReceiver on_arguments) override {
    if (thread_.joinable()) return;
    thread_ = std::thread([this, receiver = std::move(on_arguments)] { serve(receiver); });
  }

 private:
  void serve(const ArgumentsReceiver& receiver) {
    for (;;) {
      pollfd entries[2] = {{socket_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
      if (::poll(entries, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (entries[1].revents != 0) return;
      if ((entries[0].revents & POLLIN) == 0) continue;
      Fd peer(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!peer.valid() || !same_user(peer.get())) continue;
      std::string text;
      if (!read_all(peer.get(), text, kMaxHandOverBytes)) continue;
      std::vector<std::string> arguments;
      try {
        const auto parsed = nlohmann::json::parse(text);
        if (!parsed.is_array()) continue;
        for (const auto& item : parsed) {
          if (!item.is_string()) throw std::invalid_argument("not a string");
          arguments.push_back(item.get<std::string>());
        }
      } catch (const std::exception&) {
        continue;
      }
      write_all(peer.get(), kAnswer);
      receiver(std::move(arguments));
    }
  }

  Fd socket_;
  Fd wake_read_;
  Fd wake_write_;
  std::thread thread_;
};

}  // namespace

std::string instance_name(const std::string& identifier) {
  const auto env = [](const char* name) {
    const char* value = std::getenv(name);
    return std::string(value != nullptr ? value : "");
  };
  return identifier + "/" + std::to_string(::getuid()) + "/" + env("WAYLAND_DISPLAY") + "/" +
         env("DISPLAY");
}

InstanceClaim claim_instance(const std::string& name, const std::vector<std::string>& arguments) {
  InstanceClaim claim;
  for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
      claim.error = std::string("cannot make a socket: ") + std::strerror(errno);
      return claim;
    }
    socklen_t length = 0;
    const auto address = address_of(name, length);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0) {
      if (::listen(fd.get(), 16) != 0) {
        claim.error = std::string("cannot listen: ") + std::strerror(errno);
        return claim;
      }
      claim.listener = std::make_unique<UnixInstanceListener>(std::move(fd));
      return claim;
    }
    if (errno != EADDRINUSE) {
      claim.error = std::string("cannot claim the instance name: ") + std::strerror(errno);
      return claim;
    }
    if (hand_over(name, arguments)) {
      claim.handed_over = true;
      return claim;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kClaimRetryMs));
  }
  claim.error = "another instance holds the name but does not answer";
  return claim;
}

}  // namespace corvane::platform
