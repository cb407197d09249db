/*
 * Reads Authentication-Results header values into SPF, DKIM and DMARC results. segments() strips
 * comments and quotes and splits the value, parse_auth_results() takes the server id and the first
 * result per method from the pieces, and trusted_verdict() picks a parsed field by that id. Ids
 * are compared in lower case.
 */
#include "mime/auth_results.h"

#include <algorithm>
#include <cctype>

namespace workspace::mime {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The value's segments between top-level ';'. Comments (nested
// parentheses) are dropped; a ';' inside a comment or a quoted string does
// not separate.
std::vector<std::string> segments(std::string_view value) {
  // Starts with one empty segment, so out.back() and the caller's parts.front() are valid even for
  // an empty value.
  std::vector<std::string> out(1);
  int depth = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    // A backslash escapes the next character: in a quoted string that character is kept, so \"
    // does not end it; in a comment both are dropped, so \) does not close it.
    if (c == '\\' && (depth > 0 || quoted)) {
      if (depth == 0 && i + 1 < value.size()) out.back() += value[i + 1];
      ++i;
    } else if (quoted) {
      if (c == '"')
        quoted = false;
      else
        out.back() += c;
    } else if (c == '(') {
      ++depth;
      // A comment leaves a space behind, so "pass(ok)x" becomes "pass x" and not "passx".
      out.back() += ' ';
    } else if (c == ')' && depth > 0) {
      --depth;
    } else if (depth > 0) {
      continue;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ';') {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool is_token_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
}

}  // namespace

AuthResults uniform_verdict(const std::string& result) {
  AuthResults r;
  r.spf = r.dkim = r.dmarc = result;
  return r;
}

// Example: "mx.example.com 1; spf=pass (ok); dkim/1 = fail" gives the id "mx.example.com", spf
// "pass" and dkim "fail", with dmarc left empty. The version after the id is ignored.
std::optional<AuthResults> parse_auth_results(std::string_view value) {
  auto parts = segments(value);
  // authserv-id [ version ]
  std::string_view head = trim(parts.front());
  std::size_t end = 0;
  while (end < head.size() && !std::isspace(static_cast<unsigned char>(head[end]))) ++end;
  if (end == 0) return std::nullopt;
  AuthResults r;
  r.authserv_id = lower(head.substr(0, end));
  for (std::size_t i = 1; i < parts.size(); ++i) {
    // method[/version] "=" result, followed by reasons and properties
    std::string_view info = trim(parts[i]);
    std::size_t name_end = 0;
    while (name_end < info.size() && is_token_char(info[name_end])) ++name_end;
    std::string method = lower(info.substr(0, name_end));
    std::string_view rest = trim(info.substr(name_end));
    if (!rest.empty() && rest.front() == '/') {  // a method version
      rest.remove_prefix(1);
      while (!rest.empty() && std::isdigit(static_cast<unsigned char>(rest.front())))
        rest.remove_prefix(1);
      rest = trim(rest);
    }
    // A segment without '=' is skipped, so "mx.example.com; none" still parses, with the three
    // results empty.
    if (rest.empty() || rest.front() != '=') continue;
    rest = trim(rest.substr(1));
    std::size_t result_end = 0;
    while (result_end < rest.size() && std::isalpha(static_cast<unsigned char>(rest[result_end])))
      ++result_end;
    std::string result = lower(rest.substr(0, result_end));
    if (result.empty()) continue;
    // Other methods get no slot and are passed over.
    std::string* slot = method == "spf"     ? &r.spf
                        : method == "dkim"  ? &r.dkim
                        : method == "dmarc" ? &r.dmarc
                                            : nullptr;
    // The first result of a method stands (several DKIM signatures give
    // several results; the first one listed is the one reported).
    if (slot && slot->empty()) *slot = result;
  }
  return r;
}

// The order of `fields` decides: the first one whose id is in the list is returned, wherever that
// id stands in `trusted`.
std::optional<AuthResults> trusted_verdict(const std::vector<AuthResults>& fields,
                                           const std::vector<std::string>& trusted) {
  for (const auto& field : fields)
    for (const auto& id : trusted)
      if (field.authserv_id == lower(id)) return field;
  return std::nullopt;
}

}  // namespace workspace::mime
