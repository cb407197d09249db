#pragma once

// The text a person reads in an HTML body: parsed by libxml2's HTML parser
// (tolerant of broken markup, linear in the input), without style, script,
// head or other non-visible content, entities decoded, blocks on their own
// lines. Used for previews and for the search index.

#include <string>
#include <string_view>

namespace workspace::mime {

std::string html_to_text(std::string_view html);

}  // namespace workspace::mime
