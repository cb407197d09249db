#pragma once

// Cleans HTML that the server stores for later insertion into messages
// (signatures, the organisation footer). Parsed by libxml2's HTML parser;
// what survives is formatting markup only: no scripts, styles sheets, frames,
// forms or event handlers, no remote content (images only as data: URIs of
// common picture types), and links only to http(s) and mailto addresses.

#include <string>
#include <string_view>

namespace workspace::settings {

std::string sanitize_html(std::string_view html);

// True for a link target the cleaned HTML keeps: http, https or mailto.
bool allowed_link(std::string_view href);

}  // namespace workspace::settings
