#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/plugin.h"
#include "bridge/plugin_context.h"

namespace corvane::bridge {

using PluginFactory = std::function<std::unique_ptr<Plugin>(PluginContext&)>;

// Plug-ins announce themselves by name from their own source file:
//
//   CORVANE_REGISTER_PLUGIN(updater, [](PluginContext& ctx) { return ...; });
//
// The host then makes them in its fixed order (http, updater, process,
// keyring). A name nobody registered becomes a plug-in that refuses every
// command with "plugin <name> is not available in this build".
bool register_plugin_factory(std::string name, PluginFactory factory);
const PluginFactory* find_plugin_factory(std::string_view name);

}  // namespace corvane::bridge

#define CORVANE_REGISTER_PLUGIN(plugin_name, factory)                    \
  namespace {                                                            \
  [[maybe_unused]] const bool corvane_plugin_registered_##plugin_name =  \
      ::corvane::bridge::register_plugin_factory(#plugin_name, factory); \
  }
