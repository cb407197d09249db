// Ids, keywords, dates and the other small rules of the mail store.

#include <algorithm>
#include <cctype>
#include <ctime>

#include "mail/mail_store.h"
#include "mail/store_util.h"

namespace workspace::mail {

// The position decides the sort order of the role folders, the first string is the key for lookups
// and the second the initial display name.
const std::vector<std::pair<std::string, std::string>> kRoleMailboxes = {
    {"inbox", "Inbox"}, {"snoozed", "Snoozed"}, {"drafts", "Drafts"}, {"scheduled", "Scheduled"},
    {"sent", "Sent"},   {"archive", "Archive"}, {"junk", "Junk"},     {"trash", "Trash"},
};

// An empty folder list means no restriction. With folders {"b3"}, b3 is visible and b4 is not;
// without read access nothing is.
bool Access::sees_mailbox(const std::string& mailbox_id) const {
  if (!read) return false;
  return folders.empty() || std::find(folders.begin(), folders.end(), mailbox_id) != folders.end();
}

// "m42" with prefix 'm' gives 42. The length limit leaves at most 18 digits, which fit in 64 bits,
// so the sum cannot overflow.
std::optional<std::int64_t> parse_id(const std::string& id, char prefix) {
  if (id.size() < 2 || id.size() > 19 || id[0] != prefix) return std::nullopt;
  std::int64_t n = 0;
  for (std::size_t i = 1; i < id.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(id[i]))) return std::nullopt;
    n = n * 10 + (id[i] - '0');
  }
  return n;
}

// Rejects the whole keyword at the first space, control, non-ASCII or listed special character
// instead of removing it. "$Seen" becomes "$seen".
std::optional<std::string> normalize_keyword(const std::string& keyword) {
  if (keyword.empty() || keyword.size() > 255) return std::nullopt;
  std::string out;
  for (char c : keyword) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7f ||
        std::string_view("()[]{}%*\"\\").find(c) != std::string_view::npos)
      return std::nullopt;
    out += static_cast<char>(std::tolower(u));
  }
  return out;
}

// Takes seconds since 1970 and formats them in UTC: 0 gives 1970-01-01T00:00:00Z.
std::string utc_date(std::int64_t t) {
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// All six numbers must be read, or the result is nullopt. timegm() takes the fields as UTC, where
// mktime() would apply the local time zone.
std::optional<std::int64_t> parse_utc_date(const std::string& text) {
  std::tm tm{};
  int y, mo, d, h, mi, s;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &y, &mo, &d, &h, &mi, &s) != 6)
    return std::nullopt;
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  return static_cast<std::int64_t>(timegm(&tm));
}

// "Re: [team] Fwd: Plan" loses one marker per round and ends as "plan".
std::string base_subject(const std::string& subject) {
  // Strips leading reply and forward markers ("Re:", "Fwd:", "Fw:", "[list]"),
  // repeatedly, and lower-cases ASCII for sorting.
  std::string s = subject;
  auto trim = [](std::string& t) {
    std::size_t a = t.find_first_not_of(" \t\r\n");
    std::size_t b = t.find_last_not_of(" \t\r\n");
    t = a == std::string::npos ? "" : t.substr(a, b - a + 1);
  };
  trim(s);
  for (bool again = true; again;) {
    again = false;
    std::string lower = s;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* p : {"re:", "fwd:", "fw:", "aw:", "wg:"}) {
      std::string_view prefix(p);
      if (lower.compare(0, prefix.size(), prefix) == 0) {
        s = s.substr(prefix.size());
        trim(s);
        again = true;
        break;
      }
    }
    // A bracket is removed only if text follows it, so a subject that is just "[team]" keeps its
    // words.
    if (!again && !s.empty() && s[0] == '[') {
      auto close = s.find(']');
      if (close != std::string::npos && close + 1 < s.size()) {
        s = s.substr(close + 1);
        trim(s);
        again = true;
      }
    }
  }
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

namespace detail {

// Splits at whitespace and double quotes, so a returned word cannot contain a quote and
// fts_terms() can wrap it without escaping. Bytes above ASCII count as word characters.
std::vector<std::string> fts_words(const std::string& text) {
  std::vector<std::string> out;
  std::string token;
  auto flush = [&] {
    // A token of punctuation alone would make an empty phrase: skip it.
    bool word = std::any_of(token.begin(), token.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || (static_cast<unsigned char>(c) & 0x80);
    });
    if (word) out.push_back(token);
    token.clear();
  };
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (std::isspace(u) || c == '"')
      flush();
    else
      token += c;
  }
  flush();
  return out;
}

// The input atlas pla becomes "atlas"* "pla"*, which asks FTS5 for both prefixes. Text without
// usable words gives an empty string.
std::string fts_terms(const std::string& text) {
  std::string out;
  for (const std::string& word : fts_words(text)) {
    if (!out.empty()) out += ' ';
    out += '"' + word + "\"*";
  }
  return out;
}

}  // namespace detail

}  // namespace workspace::mail
