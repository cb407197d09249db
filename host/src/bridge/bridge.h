#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/capabilities.h"
#include "bridge/invocation.h"
#include "bridge/plugin.h"
#include "bridge/responder.h"
#include "resources/resource_table.h"

namespace corvane::bridge {

// Splits "plugin:<group>|<name>"; false when the text has another form.
bool split_command(std::string_view command, std::string_view& group, std::string_view& name);

// Routes the page's command calls to the plug-ins, refusing every command the
// capability does not grant. Answers "plugin:resources|close" itself.
class Bridge {
 public:
  Bridge(Grants grants, resources::ResourceTable& resources);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Plug-ins are kept in the order added; a later one never replaces an
  // earlier one of the same name.
  void add_plugin(std::unique_ptr<Plugin> plugin);
  // A named slot whose plug-in this build lacks: its commands fail clearly.
  void add_unavailable(std::string name);

  // Main thread. Completes `reply` now or later, never not at all.
  void dispatch(const Invocation& call, Responder reply);

  // Main thread, after the window closed: plug-ins stop their work in
  // reverse order, then every host object is released.
  void shutdown();

 private:
  Plugin* find(std::string_view group) const;

  Grants grants_;
  resources::ResourceTable& resources_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  bool shut_down_ = false;
};

}  // namespace corvane::bridge
