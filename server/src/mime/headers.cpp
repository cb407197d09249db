/*
 * Converts header values between their raw form and typed ones, in both directions. The readers
 * first turn the raw bytes into valid UTF-8 and then parse them, mostly through GMime; the
 * encoders produce values that the matching reader accepts. Functions that use GMime call
 * ensure_gmime() first, directly or through parse_list. Objects GMime returns are copied into
 * standard strings before they are freed. Two checks at the end judge names and raw values
 * supplied by a caller.
 */
#include "mime/headers.h"

#include <gmime/gmime.h>

#include <cctype>

#include "mime/gobject_ptr.h"

namespace workspace::mime {

namespace {

// GMime returns null for an absent name or address; here that becomes an empty string.
std::string safe(const char* s) { return s ? to_valid_utf8(s) : std::string(); }

std::string trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

struct ListFree {
  void operator()(InternetAddressList* l) const {
    if (l) g_object_unref(l);
  }
};
using AddressList = std::unique_ptr<InternetAddressList, ListFree>;

// The result is null when GMime finds no address, so the caller must test it before use.
AddressList parse_list(std::string_view raw) {
  ensure_gmime();
  std::string value = to_valid_utf8(raw);
  return AddressList(internet_address_list_parse(nullptr, value.c_str()));
}

// The argument must be a mailbox, not a group; callers test the type before the cast.
Address mailbox(InternetAddress* a) {
  return Address{safe(internet_address_get_name(a)),
                 safe(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a)))};
}

}  // namespace

std::string header_as_text(std::string_view raw) {
  ensure_gmime();
  std::string value = to_valid_utf8(raw);
  // Unfolding comes first, so that line breaks do not end up in the decoded text. "
  // =?utf-8?q?Caf=C3=A9?=\r\n" ends as "Café", with the outer white space trimmed.
  GString unfolded(g_mime_utils_header_unfold(value.c_str()));
  GString decoded(g_mime_utils_header_decode_text(nullptr, unfolded ? unfolded.get() : ""));
  return trim(decoded ? to_valid_utf8(decoded.get()) : std::string());
}

std::vector<Address> header_as_addresses(std::string_view raw) {
  std::vector<Address> out;
  // Flattens the groups in header order; their names are lost.
  for (auto& group : header_as_grouped_addresses(raw))
    for (auto& a : group.addresses) out.push_back(std::move(a));
  return out;
}

// "a@x, Team: b@x, c@x;, d@x" gives three entries: a@x without a name, "Team" with b@x and c@x,
// and d@x without a name. A value that does not parse gives an empty list.
std::vector<AddressGroup> header_as_grouped_addresses(std::string_view raw) {
  std::vector<AddressGroup> out;
  AddressList list = parse_list(raw);
  if (!list) return out;
  int n = internet_address_list_length(list.get());
  for (int i = 0; i < n; ++i) {
    // Borrowed from the list, as are the group members below, so neither is unreferenced here.
    InternetAddress* a = internet_address_list_get_address(list.get(), i);
    if (INTERNET_ADDRESS_IS_GROUP(a)) {
      AddressGroup g;
      g.name = safe(internet_address_get_name(a));
      InternetAddressList* members = internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a));
      for (int j = 0; members && j < internet_address_list_length(members); ++j) {
        InternetAddress* m = internet_address_list_get_address(members, j);
        // A group nested inside a group is passed over.
        if (INTERNET_ADDRESS_IS_MAILBOX(m)) g.addresses.push_back(mailbox(m));
      }
      out.push_back(std::move(g));
    } else if (INTERNET_ADDRESS_IS_MAILBOX(a)) {
      // Consecutive addresses outside a group form one group without a name.
      if (out.empty() || out.back().name) out.push_back(AddressGroup{});
      out.back().addresses.push_back(mailbox(a));
    }
  }
  return out;
}

std::optional<std::vector<std::string>> header_as_message_ids(std::string_view raw) {
  ensure_gmime();
  std::string value = to_valid_utf8(raw);
  GMimeReferences* refs = g_mime_references_parse(nullptr, value.c_str());
  // A failed parse and a parse without ids both end as nullopt, so a returned list has at least
  // one id.
  if (!refs) return std::nullopt;
  std::vector<std::string> out;
  for (int i = 0; i < g_mime_references_length(refs); ++i)
    if (const char* id = g_mime_references_get_message_id(refs, i)) out.push_back(safe(id));
  g_mime_references_free(refs);
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<std::string> header_as_date(std::string_view raw) {
  ensure_gmime();
  std::string value = trim(to_valid_utf8(raw));
  if (value.empty()) return std::nullopt;
  GDateTime* date = g_mime_utils_header_decode_date(value.c_str());
  if (!date) return std::nullopt;
  // %:z keeps the offset the header gave: "Tue, 3 Sep 2024 11:12:00 +0200" becomes
  // "2024-09-03T11:12:00+02:00".
  GString text(g_date_time_format(date, "%Y-%m-%dT%H:%M:%S%:z"));
  g_date_time_unref(date);
  if (!text) return std::nullopt;
  std::string out = text.get();
  // "+00:00" is six characters long; a UTC time gets the shorter "Z" instead.
  if (out.size() > 6 && out.compare(out.size() - 6, 6, "+00:00") == 0)
    out.replace(out.size() - 6, 6, "Z");
  return out;
}

std::optional<std::vector<std::string>> header_as_urls(std::string_view raw) {
  // A comma-separated list of <URL>, each maybe followed by a comment.
  std::vector<std::string> out;
  std::string value = to_valid_utf8(raw);
  std::size_t pos = 0;
  while ((pos = value.find('<', pos)) != std::string::npos) {
    auto end = value.find('>', pos);
    // A "<" that is never closed ends the scan, but the URLs found before it are kept.
    if (end == std::string::npos) break;
    std::string url;
    // White space inside the brackets is dropped, which rejoins a URL folded across lines: "<a\r\n
    // b>" gives "ab".
    for (char c : value.substr(pos + 1, end - pos - 1))
      if (!std::isspace(static_cast<unsigned char>(c))) url += c;
    if (!url.empty()) out.push_back(url);
    pos = end + 1;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::string encode_text_header(std::string_view text) {
  ensure_gmime();
  std::string value = to_valid_utf8(text);
  GString encoded(g_mime_utils_header_encode_text(nullptr, value.c_str(), "utf-8"));
  return encoded ? std::string(encoded.get()) : value;
}

// Addresses of an unnamed group go straight into the outer list, those of a named one into that
// group's member list, which the group owns.
std::string encode_addresses_header(const std::vector<AddressGroup>& groups) {
  ensure_gmime();
  AddressList list(internet_address_list_new());
  for (const auto& g : groups) {
    InternetAddressList* target = list.get();
    GPtr<InternetAddress> group;
    if (g.name) {
      group.reset(internet_address_group_new(g.name->c_str()));
      target = internet_address_group_get_members(INTERNET_ADDRESS_GROUP(group.get()));
    }
    for (const auto& a : g.addresses) {
      GPtr<InternetAddress> m(
          internet_address_mailbox_new(a.name.empty() ? nullptr : a.name.c_str(), a.email.c_str()));
      // The list takes its own reference, so `m` can drop its own at the end of the iteration.
      internet_address_list_add(target, m.get());
    }
    if (group) internet_address_list_add(list.get(), group.get());
  }
  // TRUE asks for names to be encoded for use in a header, not left as display text.
  GString text(internet_address_list_to_string(list.get(), nullptr, TRUE));
  return text ? std::string(text.get()) : std::string();
}

std::string encode_message_ids_header(const std::vector<std::string>& ids) {
  std::string out;
  for (const auto& id : ids) {
    if (!out.empty()) out += ' ';
    out += '<' + id + '>';
  }
  return out;
}

std::optional<std::string> encode_date_header(std::string_view rfc3339) {
  ensure_gmime();
  std::string value(rfc3339);
  // With no default time zone given, a time without an offset is rejected and the result is
  // nullopt.
  GDateTime* date = g_date_time_new_from_iso8601(value.c_str(), nullptr);
  if (!date) return std::nullopt;
  GString text(g_mime_utils_header_format_date(date));
  g_date_time_unref(date);
  if (!text) return std::nullopt;
  return std::string(text.get());
}

std::string encode_urls_header(const std::vector<std::string>& urls) {
  std::string out;
  for (const auto& u : urls) {
    if (!out.empty()) out += ", ";
    out += '<' + u + '>';
  }
  return out;
}

bool valid_header_name(std::string_view name) {
  if (name.empty() || name.size() > 76) return false;
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    // Rejects control characters, space, DEL, non-ASCII bytes and the colon that would end the
    // name early.
    if (u <= 32 || u >= 127 || c == ':') return false;
  }
  return true;
}

// "a\r\n b" passes because the break is a fold; "a\r\nBcc: x" fails because "B" would begin a new
// field. A lone CR, a NUL and a line break at the very end fail too.
bool safe_raw_header_value(std::string_view value) {
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c == '\0') return false;
    if (c == '\r' && (i + 1 >= value.size() || value[i + 1] != '\n')) return false;
    if (c == '\n') {
      if (i + 1 >= value.size()) return false;
      if (value[i + 1] != ' ' && value[i + 1] != '\t') return false;
    }
  }
  return true;
}

}  // namespace workspace::mime
