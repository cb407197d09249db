/*
 * Reads and writes message header fields in the forms JMAP defines for `header:` properties.
 * `parse_header_property` splits a property name into field, form and the `all` flag, and refuses
 * forms that do not suit the field. `header_value` then picks the matching fields of a message and
 * converts them to JSON. `encode_header_value` goes the other way for new messages and checks
 * client values before they become header text. Each function works from its arguments alone, with
 * a missing optional as the sign of refusal.
 */
#include "jmap/header_property.h"

#include <algorithm>
#include <cctype>

#include "mime/headers.h"

namespace workspace::jmap {

namespace {

// The cast to unsigned char matters: std::tolower is undefined for negative values, which bytes
// above 127 can be when char is signed.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

bool one_of(const std::string& name, std::initializer_list<const char*> names) {
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return name == n; });
}

// Fields whose syntax RFC 5322 or RFC 2369 define take only their own forms;
// any other field may be read in every form.
bool form_allowed(const std::string& field, HeaderForm form) {
  static const std::initializer_list<const char*> kAddress = {
      "from",        "sender",        "reply-to",        "to",        "cc",        "bcc",
      "resent-from", "resent-sender", "resent-reply-to", "resent-to", "resent-cc", "resent-bcc"};
  static const std::initializer_list<const char*> kIds = {"message-id", "in-reply-to", "references",
                                                          "resent-message-id"};
  static const std::initializer_list<const char*> kDates = {"date", "resent-date"};
  static const std::initializer_list<const char*> kUrls = {
      "list-help", "list-unsubscribe", "list-subscribe", "list-post", "list-owner", "list-archive"};
  static const std::initializer_list<const char*> kText = {"subject", "comments", "keywords",
                                                           "list-id"};
  std::string f = lower(field);
  bool address = one_of(f, kAddress), ids = one_of(f, kIds), date = one_of(f, kDates),
       urls = one_of(f, kUrls), text = one_of(f, kText);
  // Return-path and received are known fields but belong to no group, so only the raw form is open
  // to them. Without this they would count as unknown and be allowed every form.
  bool known = address || ids || date || urls || text || f == "return-path" || f == "received";
  switch (form) {
    case HeaderForm::raw:
      return true;
    case HeaderForm::text:
      // The same pattern holds for each form below: Subject may be read as text, Date may not, and
      // a field like X-Note, being unknown, may be read in any form.
      return text || !known;
    case HeaderForm::addresses:
    case HeaderForm::grouped_addresses:
      return address || !known;
    case HeaderForm::message_ids:
      return ids || !known;
    case HeaderForm::date:
      return date || !known;
    case HeaderForm::urls:
      return urls || !known;
  }
  return false;
}

// Converts one field. Message ids, dates and URLs give null when the text cannot be read in that
// form, so a malformed header does not make the whole request fail.
Json one_value(const std::string& raw, HeaderForm form) {
  switch (form) {
    case HeaderForm::raw:
      return raw;
    case HeaderForm::text:
      return mime::header_as_text(raw);
    case HeaderForm::addresses:
      return addresses_json(mime::header_as_addresses(raw));
    case HeaderForm::grouped_addresses: {
      Json out = Json::array();
      for (const auto& g : mime::header_as_grouped_addresses(raw))
        out.push_back({{"name", g.name ? Json(*g.name) : Json(nullptr)},
                       {"addresses", addresses_json(g.addresses)}});
      return out;
    }
    case HeaderForm::message_ids: {
      auto ids = mime::header_as_message_ids(raw);
      return ids ? Json(*ids) : Json(nullptr);
    }
    case HeaderForm::date: {
      auto d = mime::header_as_date(raw);
      return d ? Json(*d) : Json(nullptr);
    }
    case HeaderForm::urls: {
      auto urls = mime::header_as_urls(raw);
      return urls ? Json(*urls) : Json(nullptr);
    }
  }
  return nullptr;
}

// A line break in a value would let it start a header field of its own. The zero byte is searched
// for separately because find_first_of stops reading its character list at the first zero.
bool no_line_breaks(const std::string& s) {
  return s.find_first_of("\r\n") == std::string::npos && s.find('\0') == std::string::npos;
}

// One bad entry refuses the whole list, so no address is dropped silently. A missing or null name
// becomes an empty one, and an empty array gives an empty list, not a refusal.
std::optional<std::vector<mime::Address>> parse_address_list(const Json& v) {
  if (!v.is_array()) return std::nullopt;
  std::vector<mime::Address> out;
  for (const Json& a : v) {
    if (!a.is_object() || !a.contains("email") || !a["email"].is_string()) return std::nullopt;
    mime::Address addr{"", a["email"].get<std::string>()};
    if (a.contains("name") && !a["name"].is_null()) {
      if (!a["name"].is_string()) return std::nullopt;
      addr.name = a["name"].get<std::string>();
    }
    if (!no_line_breaks(addr.email) || !no_line_breaks(addr.name)) return std::nullopt;
    out.push_back(std::move(addr));
  }
  return out;
}

}  // namespace

Json addresses_json(const std::vector<mime::Address>& list) {
  Json out = Json::array();
  // An absent display name is an empty string internally and null in JSON, the reverse of what
  // parse_address_list does.
  for (const auto& a : list)
    out.push_back({{"name", a.name.empty() ? Json(nullptr) : Json(a.name)}, {"email", a.email}});
  return out;
}

// For "header:From:asAddresses:all" the pieces are From, asAddresses and all, giving the addresses
// form for every From field. Form and `all` are both optional, but must come in that order.
std::optional<HeaderProperty> parse_header_property(const std::string& property) {
  if (property.rfind("header:", 0) != 0) return std::nullopt;
  std::vector<std::string> pieces;
  // Starts right after "header:", which is 7 characters long.
  std::size_t pos = 7;
  while (true) {
    auto colon = property.find(':', pos);
    pieces.push_back(property.substr(pos, colon == std::string::npos ? colon : colon - pos));
    if (colon == std::string::npos) break;
    pos = colon + 1;
  }
  HeaderProperty out;
  out.name = pieces[0];
  if (!mime::valid_header_name(out.name) || pieces.size() > 3) return std::nullopt;
  std::size_t next = 1;
  // The second piece may already be "all", in which case the form keeps the default of
  // HeaderProperty. Anything else must be one of the listed forms, matched with exact case.
  if (next < pieces.size() && pieces[next] != "all") {
    static const std::pair<const char*, HeaderForm> forms[] = {
        {"asRaw", HeaderForm::raw},
        {"asText", HeaderForm::text},
        {"asAddresses", HeaderForm::addresses},
        {"asGroupedAddresses", HeaderForm::grouped_addresses},
        {"asMessageIds", HeaderForm::message_ids},
        {"asDate", HeaderForm::date},
        {"asURLs", HeaderForm::urls}};
    auto it = std::find_if(std::begin(forms), std::end(forms),
                           [&](const auto& f) { return pieces[next] == f.first; });
    if (it == std::end(forms)) return std::nullopt;
    out.form = it->second;
    ++next;
  }
  if (next < pieces.size()) {
    if (pieces[next] != "all") return std::nullopt;
    out.all = true;
    ++next;
  }
  // Catches leftover pieces: in "header:Subject:all:asText" the flag uses up the second piece, the
  // third remains, and the property is refused.
  if (next != pieces.size()) return std::nullopt;
  if (!form_allowed(out.name, out.form)) return std::nullopt;
  return out;
}

// Field names are compared without regard to case. With `all` the result is a list in message
// order, empty if there is no such field; otherwise it is the last matching field, or null if none
// matches.
Json header_value(const std::vector<mime::HeaderField>& fields, const HeaderProperty& property) {
  std::string wanted = lower(property.name);
  Json all = Json::array();
  const mime::HeaderField* last = nullptr;
  for (const auto& f : fields) {
    if (lower(f.name) != wanted) continue;
    last = &f;
    if (property.all) all.push_back(one_value(f.raw, property.form));
  }
  if (property.all) return all;
  if (!last) return nullptr;
  return one_value(last->raw, property.form);
}

// Gives the header text for a client's value, or nothing when the value has the wrong type or
// holds characters that could break the header. Callers need to treat the missing result as a
// refusal.
std::optional<std::string> encode_header_value(const Json& value, HeaderForm form) {
  switch (form) {
    case HeaderForm::raw:
      if (!value.is_string() || !mime::safe_raw_header_value(value.get<std::string>()))
        return std::nullopt;
      return value.get<std::string>();
    case HeaderForm::text:
      if (!value.is_string() || !no_line_breaks(value.get<std::string>())) return std::nullopt;
      return mime::encode_text_header(value.get<std::string>());
    case HeaderForm::addresses: {
      auto list = parse_address_list(value);
      if (!list) return std::nullopt;
      // A plain address list is passed on as a single group without a name, so both address forms
      // share one encoder.
      return mime::encode_addresses_header({mime::AddressGroup{std::nullopt, *list}});
    }
    case HeaderForm::grouped_addresses: {
      if (!value.is_array()) return std::nullopt;
      std::vector<mime::AddressGroup> groups;
      for (const Json& g : value) {
        // Here `addresses` is required while the name may be missing or null. The name gets the
        // same line break test as the addresses, since it ends up in the same header.
        if (!g.is_object() || !g.contains("addresses")) return std::nullopt;
        auto list = parse_address_list(g["addresses"]);
        if (!list) return std::nullopt;
        mime::AddressGroup group{std::nullopt, *list};
        if (g.contains("name") && !g["name"].is_null()) {
          if (!g["name"].is_string() || !no_line_breaks(g["name"].get<std::string>()))
            return std::nullopt;
          group.name = g["name"].get<std::string>();
        }
        groups.push_back(std::move(group));
      }
      return mime::encode_addresses_header(groups);
    }
    case HeaderForm::message_ids: {
      // An empty list is refused because the field would have no content.
      if (!value.is_array() || value.empty()) return std::nullopt;
      std::vector<std::string> ids;
      for (const Json& id : value) {
        if (!id.is_string()) return std::nullopt;
        std::string s = id.get<std::string>();
        // Ids are given without their angle brackets. Brackets or white space inside one would
        // break the <id> syntax or split it in two.
        if (s.empty() || s.find_first_of("<> \t\r\n") != std::string::npos) return std::nullopt;
        ids.push_back(s);
      }
      return mime::encode_message_ids_header(ids);
    }
    case HeaderForm::date:
      if (!value.is_string()) return std::nullopt;
      // Only the type is checked here; reading the date itself is left to the encoder.
      return mime::encode_date_header(value.get<std::string>());
    case HeaderForm::urls: {
      if (!value.is_array() || value.empty()) return std::nullopt;
      std::vector<std::string> urls;
      for (const Json& u : value) {
        if (!u.is_string()) return std::nullopt;
        std::string s = u.get<std::string>();
        // The comma is refused in addition to what message ids forbid, because it separates the
        // URLs within such a header.
        if (s.empty() || s.find_first_of("<> \t\r\n,") != std::string::npos) return std::nullopt;
        urls.push_back(s);
      }
      return mime::encode_urls_header(urls);
    }
  }
  return std::nullopt;
}

}  // namespace workspace::jmap
