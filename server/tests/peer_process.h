#pragma once

// The life of a peer server a test starts in its own process group (NSD,
// Dovecot): waiting until it answers, and ending the whole group.

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

namespace workspace::testing {

inline constexpr auto kPeerPoll = std::chrono::milliseconds(20);

// Returns once `ready()` holds; throws with the peer's log when the process
// ends first (then `pid` becomes 0) or `timeout` passes.
inline void wait_until_ready(pid_t& pid, const std::string& name,
                             const std::function<bool()>& ready,
                             const std::function<std::string()>& log,
                             std::chrono::steady_clock::duration timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!ready()) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      pid = 0;
      throw std::runtime_error(name + " stopped while starting:\n" + log());
    }
    if (std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error(name + " did not answer:\n" + log());
    std::this_thread::sleep_for(kPeerPoll);
  }
}

// Asks the group led by `pid` to end, waits up to `timeout` for the leader,
// then kills whatever is left of the group. `pid` becomes 0.
inline void stop_group(pid_t& pid, std::chrono::steady_clock::duration timeout) {
  if (pid <= 0) return;
  kill(-pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool reaped = false;
  while (!reaped && std::chrono::steady_clock::now() < deadline) {
    reaped = waitpid(pid, nullptr, WNOHANG) == pid;
    if (!reaped) std::this_thread::sleep_for(kPeerPoll);
  }
  kill(-pid, SIGKILL);
  if (!reaped) waitpid(pid, nullptr, 0);
  pid = 0;
}

}  // namespace workspace::testing
