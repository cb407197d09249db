#pragma once

#include <string>
#include <string_view>

namespace corvane::app {

// The origin the interface is served from, through the host's own scheme.
inline constexpr std::string_view kAppScheme = "app";
inline constexpr std::string_view kAppHost = "localhost";
inline constexpr std::string_view kStartUrl = "app://localhost/index.html";
// Reserved path that carries command calls from the page to the host.
inline constexpr std::string_view kInvokePath = "/__corvane/invoke";

// True when `url` is on app://localhost (parsed, never compared by prefix).
bool is_app_url(std::string_view url);

}  // namespace corvane::app
