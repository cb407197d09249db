#pragma once

// Small text helpers for protocol text (header values, DNS records, JSON
// members): ASCII case and surrounding white space only, never a locale.

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace workspace {

// `text` with A-Z as a-z; every other byte as it is.
inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// `text` without the white space at its ends.
inline std::string trimmed(std::string_view text) {
  auto space = [](unsigned char c) { return std::isspace(c) != 0; };
  std::size_t begin = 0, end = text.size();
  while (begin < end && space(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && space(static_cast<unsigned char>(text[end - 1]))) --end;
  return std::string(text.substr(begin, end - begin));
}

}  // namespace workspace
