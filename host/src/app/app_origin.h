#pragma once

#include <string>
#include <string_view>

namespace corvane::app {

// The origin the interface is served from, through the host's own scheme.
inline constexpr std::string_view kAppScheme = "app";
inline constexpr std::string_view kAppHost = "localhost";
inline constexpr std::string_view kAppOrigin = "app://localhost";
inline constexpr std::string_view kStartUrl = "app://localhost/index.html";
// Reserved path that carries command calls from the page to the host.
inline constexpr std::string_view kInvokePath = "/__corvane/invoke";

// The policy of every answer from the app's scheme: scripts and styles only
// from the embedded files (styles may be inline: mail shown in sandboxed
// srcdoc frames inherits this policy and keeps its own styling), images
// also from data: and blob: (and https: for a message whose reader chose
// "Show images"; the message frame's own policy allows nothing more unless
// asked), frames only srcdoc and blob:, nothing may frame
// the interface, no plug-ins, forms or base changes. One inline script is
// allowed by its hash: the print view's call of print(), which its frame
// (of this policy too) must run.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'none'; script-src 'self' 'sha256-z+D7CGy/09ORiV7GZXNdzes4fz/iagyWkL3CSArdx9E='; "
    "style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob: https:; font-src 'self'; connect-src 'self'; "
    "media-src 'self' data: blob:; "
    "frame-src blob:; child-src blob:; worker-src 'self'; manifest-src 'self'; object-src 'none'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
inline constexpr std::string_view kReferrerPolicy = "no-referrer";

// True when `url` is on app://localhost (parsed, never compared by prefix).
bool is_app_url(std::string_view url);

}  // namespace corvane::app
