#pragma once

#include <set>
#include <string>

namespace corvane::bridge {

using Grants = std::set<std::string, std::less<>>;

// The one capability of the main window, fixed at build time: every command
// the interface may call. Everything else is refused by the bridge.
Grants main_window_grants();

}  // namespace corvane::bridge
