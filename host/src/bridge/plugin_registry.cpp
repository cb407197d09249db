#include "bridge/plugin_registry.h"

#include <map>

namespace corvane::bridge {

namespace {
// Function-local so registrations from other translation units' static
// initialisers find it constructed.
std::map<std::string, PluginFactory, std::less<>>& factories() {
  static std::map<std::string, PluginFactory, std::less<>> table;
  return table;
}
}  // namespace

bool register_plugin_factory(std::string name, PluginFactory factory) {
  return factories().insert_or_assign(std::move(name), std::move(factory)).second;
}

const PluginFactory* find_plugin_factory(std::string_view name) {
  const auto it = factories().find(name);
  return it == factories().end() ? nullptr : &it->second;
}

}  // namespace corvane::bridge
