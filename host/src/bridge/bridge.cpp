/*
 * Decides who answers a page command and turns failures into rejections. dispatch() checks the
 * grant first, then splits the command, answers the resource close itself and passes other
 * commands to the plug-in of that group. Once shutdown() has begun, granted commands are refused
 * as unavailable.
 */
#include "bridge/bridge.h"

#include <exception>

namespace corvane::bridge {

namespace {

// Occupies its name in the plug-in list, so calls get this specific message and a plug-in of the
// same name added later is dropped.
class UnavailablePlugin final : public Plugin {
 public:
  explicit UnavailablePlugin(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  void handle(std::string_view, const Invocation&, Responder reply) override {
    reply.reject("plugin " + name_ + " is not available in this build");
  }

 private:
  std::string name_;
};

}  // namespace

bool split_command(std::string_view command, std::string_view& group, std::string_view& name) {
  constexpr std::string_view prefix = "plugin:";
  if (!command.starts_with(prefix)) return false;
  const auto rest = command.substr(prefix.size());
  const auto bar = rest.find('|');
  // Both sides of the bar must be non-empty: "plugin:http|fetch" gives http and fetch, while
  // "plugin:|fetch" and "plugin:http|" are refused. The results are views into the caller's text
  // and last only as long as it does.
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == rest.size()) return false;
  if (rest.find('|', bar + 1) != std::string_view::npos) return false;
  group = rest.substr(0, bar);
  name = rest.substr(bar + 1);
  return true;
}

Bridge::Bridge(Grants grants, resources::ResourceTable& resources)
    : grants_(std::move(grants)), resources_(resources) {}

Bridge::~Bridge() { shutdown(); }

void Bridge::add_plugin(std::unique_ptr<Plugin> plugin) {
  if (!plugin || find(plugin->name()) != nullptr) return;
  plugins_.push_back(std::move(plugin));
}

void Bridge::add_unavailable(std::string name) {
  add_plugin(std::make_unique<UnavailablePlugin>(std::move(name)));
}

Plugin* Bridge::find(std::string_view group) const {
  for (const auto& plugin : plugins_) {
    if (plugin->name() == group) return plugin.get();
  }
  return nullptr;
}

void Bridge::dispatch(const Invocation& call, Responder reply) {
  if (!grants_.contains(call.command)) {
    reply.reject("command " + call.command + " is not allowed");
    return;
  }
  std::string_view group;
  std::string_view name;
  if (shut_down_ || !split_command(call.command, group, name)) {
    reply.reject("command " + call.command + " is not available");
    return;
  }
  try {
    if (group == "resources" && name == "close") {
      const auto rid = call.rid_arg();
      if (!resources_.close(rid)) throw CommandError("unknown resource id " + std::to_string(rid));
      reply.resolve();
      return;
    }
    Plugin* plugin = find(group);
    if (plugin == nullptr) {
      reply.reject("command " + call.command + " is not available");
      return;
    }
    // The plug-in gets a copy of the responder, so the handlers below can still reject after a
    // throw; if the plug-in had already completed the call, that rejection is ignored.
    plugin->handle(name, call, reply);
  } catch (const CommandError& e) {
    reply.reject(e.what());
  } catch (const std::exception& e) {
    reply.reject(call.command + " failed: " + e.what());
  }
}

void Bridge::shutdown() {
  if (shut_down_) return;
  // Set before the plug-ins stop, so a command arriving meanwhile is refused and the destructor's
  // later call does nothing.
  shut_down_ = true;
  for (auto it = plugins_.rbegin(); it != plugins_.rend(); ++it) (*it)->shutdown();
  resources_.close_all();
}

}  // namespace corvane::bridge
