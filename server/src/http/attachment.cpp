/*
 * Walks the name once, byte by byte, building a quoted fallback and a percent-encoded form side by
 * side.
 */
#include "http/attachment.h"

#include <cctype>

namespace workspace::http {

std::string attachment_disposition(const std::string& name) {
  std::string ascii, encoded;
  static const char* hex = "0123456789ABCDEF";
  for (unsigned char c : name) {
    // One `_` replaces each unsuitable byte, so a two-byte "é" gives `__` here and %C3%A9 below.
    ascii += (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') ? static_cast<char>(c) : '_';
    if (std::isalnum(c) || c == '.' || c == '-' || c == '_')
      encoded += static_cast<char>(c);
    else {
      encoded += '%';
      encoded += hex[c >> 4];
      encoded += hex[c & 15];
    }
  }
  return "attachment; filename=\"" + ascii + "\"; filename*=UTF-8''" + encoded;
}

}  // namespace workspace::http
