#include "jmap/capabilities.h"

#include <map>

namespace workspace::jmap {

namespace {
// By URI. Filled by static registrars before main() runs; read-only afterwards.
std::map<std::string, Capability>& declared() {
  static std::map<std::string, Capability> by_uri;
  return by_uri;
}
}  // namespace

void register_capability(Capability capability) {
  std::string uri = capability.uri;
  declared().insert_or_assign(std::move(uri), std::move(capability));
}

std::vector<Capability> capabilities() {
  std::vector<Capability> list;
  for (const auto& [uri, capability] : declared()) list.push_back(capability);
  return list;
}

}  // namespace workspace::jmap
