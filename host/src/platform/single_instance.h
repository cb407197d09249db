#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

// One running instance per user and display: a later start hands its
// arguments to the running one and ends.
namespace corvane::platform {

// The largest hand-over accepted (the arguments as a JSON array).
inline constexpr std::size_t kMaxHandOverBytes = 64 * 1024;

class InstanceListener;

// The outcome of claiming the instance name: either this process is now the
// running instance (`listener` set, call start() on it) or it handed its
// arguments to the running instance (`handed_over`), or neither (`error`).
struct InstanceClaim {
  std::unique_ptr<InstanceListener> listener;
  bool handed_over = false;
  std::string error;
};

// Receives each later start's arguments. `on_arguments` runs on a listener
// thread; hand the work to the main thread from there.
using ArgumentsReceiver = std::function<void(std::vector<std::string> arguments)>;

// Claims `name` (unique per user: e.g. the app identifier and the display)
// or hands `arguments` to the process holding it. Only a process of the same
// user can take or hand over the name.
InstanceClaim claim_instance(const std::string& name, const std::vector<std::string>& arguments);

// The instance name for `identifier` on this user's display.
std::string instance_name(const std::string& identifier);

class InstanceListener {
 public:
  virtual ~InstanceListener() = default;
  // Starts answering later starts; before this, they wait in the backlog.
  virtual void start(ArgumentsReceiver on_arguments) = 0;
};

}  // namespace corvane::platform
