#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::desktop {

// The longest address handed to another program.
inline constexpr std::size_t kMaxOutsideUrl = 8 * 1024;

// The address to hand to the user's default program for `url`, or nullopt
// when it may not leave the window that way. Only absolute http and https
// addresses with a host (no user info) and mailto addresses qualify; the
// result is the address as parsed, so what is launched is what was checked.
// `why` (optional) receives the reason for a refusal.
std::optional<std::string> outside_url(std::string_view url, std::string* why = nullptr);

// True for the schemes a navigation is handed out with (http, https,
// mailto), whatever the rest of the address.
bool has_outside_scheme(std::string_view url);

}  // namespace corvane::desktop
