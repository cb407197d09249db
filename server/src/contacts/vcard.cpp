#include "contacts/vcard.h"

#include <gmime/gmime.h>
#include <libebook-contacts/libebook-contacts.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace workspace::contacts {

namespace {

struct Unref {
  void operator()(void* p) const {
    if (p) g_object_unref(p);
  }
};
using CardPtr = std::unique_ptr<EVCard, Unref>;

struct GFreeChars {
  void operator()(char* p) const { g_free(p); }
};

std::string trimmed(std::string s) {
  auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

std::string upper_ascii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A value as UTF-8: text in another charset is converted (2.1 cards say
// CHARSET=...); bytes that are still not UTF-8 are replaced.
std::string as_utf8(const std::string& bytes, const std::string& charset) {
  if (g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr)) return bytes;
  if (!charset.empty()) {
    gsize written = 0;
    std::unique_ptr<char, GFreeChars> converted(
        g_convert(bytes.data(), static_cast<gssize>(bytes.size()), "UTF-8", charset.c_str(),
                  nullptr, &written, nullptr));
    if (converted) return std::string(converted.get(), written);
  }
  std::unique_ptr<char, GFreeChars> valid(
      g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())));
  return valid.get();
}

std::string param_text(EVCardAttribute* attr, const char* name) {
  GList* values = e_vcard_attribute_get_param(attr, name);
  return values && values->data ? static_cast<const char*>(values->data) : "";
}

// The decoded values of a property (N and ORG have several), as UTF-8.
std::vector<std::string> raw_values_of(EVCardAttribute* attr) {
  std::vector<std::string> out;
  std::string charset = param_text(attr, "CHARSET");
  GList* list = e_vcard_attribute_get_values_decoded(attr);
  for (GList* v = list; v; v = v->next) {
    auto* s = static_cast<::GString*>(v->data);
    out.push_back(as_utf8(std::string(s->str, s->len), charset));
  }
  return out;
}

std::vector<std::string> values_of(EVCardAttribute* attr) {
  auto out = raw_values_of(attr);
  for (auto& v : out) v = trimmed(v);
  return out;
}

// Every TYPE of a property, upper-cased: "TYPE=WORK,pref", "type=CELL;type=VOICE",
// TYPE="voice,home" and 2.1's bare "HOME" alike.
std::vector<std::string> types_of(EVCardAttribute* attr) {
  std::vector<std::string> out;
  for (GList* p = e_vcard_attribute_get_params(attr); p; p = p->next) {
    auto* param = static_cast<EVCardAttributeParam*>(p->data);
    if (g_ascii_strcasecmp(e_vcard_attribute_param_get_name(param), "TYPE") != 0) continue;
    for (GList* v = e_vcard_attribute_param_get_values(param); v; v = v->next) {
      std::string all = static_cast<const char*>(v->data);
      std::size_t start = 0;
      while (start <= all.size()) {
        auto comma = all.find(',', start);
        std::string one = trimmed(
            all.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (!one.empty()) out.push_back(upper_ascii(one));
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    }
  }
  return out;
}

std::optional<std::string> kind_of(const std::vector<std::string>& types) {
  auto has = [&](const char* t) { return std::find(types.begin(), types.end(), t) != types.end(); };
  if (has("CELL") || has("MOBILE") || has("X-MOBILE")) return "mobile";
  if (has("WORK")) return "work";
  if (has("HOME")) return "home";
  if (has("OTHER") || has("X-OTHER")) return "other";
  return std::nullopt;
}

std::optional<std::string> optional_text(const std::string& s) {
  if (s.empty()) return std::nullopt;
  return s;
}

// One card's text to a contact; nothing when the card cannot be used.
std::optional<Contact> read_card(const std::string& text) {
  CardPtr card(e_vcard_new_from_string(text.c_str()));
  if (!card) return std::nullopt;
  Contact c;
  std::string formatted;
  bool too_long = false;
  auto fits = [&](const std::string& s, std::size_t max) {
    if (s.size() > max) too_long = true;
    return s;
  };
  for (GList* a = e_vcard_get_attributes(card.get()); a; a = a->next) {
    auto* attr = static_cast<EVCardAttribute*>(a->data);
    std::string name = upper_ascii(e_vcard_attribute_get_name(attr));
    if (name == "FN") {
      auto v = values_of(attr);
      std::string joined;
      for (const auto& part : v) joined += (joined.empty() || part.empty() ? "" : ", ") + part;
      formatted = fits(joined, kMaxFieldLength);
    } else if (name == "N") {
      auto v = values_of(attr);
      if (v.size() > 0) c.last_name = optional_text(fits(v[0], kMaxFieldLength));
      if (v.size() > 1) c.first_name = optional_text(fits(v[1], kMaxFieldLength));
    } else if (name == "EMAIL" || name == "TEL") {
      auto v = values_of(attr);
      std::string value = v.empty() ? "" : fits(v[0], kMaxFieldLength);
      if (name == "TEL" && value.rfind("tel:", 0) == 0) value = value.substr(4);
      if (value.empty()) continue;
      auto& list = name == "EMAIL" ? c.emails : c.phones;
      if (list.size() >= kMaxEntries) {
        too_long = true;
        continue;
      }
      list.push_back({kind_of(types_of(attr)), value});
    } else if (name == "ORG") {
      auto v = values_of(attr);
      if (!v.empty()) c.organization = optional_text(fits(v[0], kMaxFieldLength));
    } else if (name == "TITLE") {
      auto v = values_of(attr);
      if (!v.empty()) c.job_title = optional_text(fits(v[0], kMaxFieldLength));
    } else if (name == "NOTE") {
      // Writers often leave a semicolon in a note unescaped; the parser splits
      // there, so the pieces are put back together as they were written.
      auto v = raw_values_of(attr);
      std::string joined;
      for (std::size_t i = 0; i < v.size(); ++i) joined += (i == 0 ? "" : ";") + v[i];
      c.notes = optional_text(fits(trimmed(joined), kMaxNotesLength));
    }
  }
  if (too_long) return std::nullopt;
  c.name = formatted;
  if (!names_someone(c)) return std::nullopt;
  if (c.name.empty()) c.name = derived_name(c);
  return c;
}

bool line_is(const std::string& line, const char* word) {
  return g_ascii_strcasecmp(trimmed(line).c_str(), word) == 0;
}

// One property line, taken apart: "item1.EMAIL;TYPE=WORK:a@b.example".
struct Property {
  std::string name;                 // with its group, if any: "item1.EMAIL"
  std::vector<std::string> params;  // as written: "TYPE=WORK", "HOME", "CHARSET=UTF-8"
  std::string value;                // as written, still encoded
  bool quoted_printable = false;    // its ENCODING parameter, taken out of `params`
};

bool is_name_char(char ch) {
  return std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '_';
}

bool is_name(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), is_name_char);
}

// A parameter is a name, with a value list after "=" (quoted strings allowed);
// 2.1 writes types bare ("HOME").
bool is_param(std::string_view p) {
  auto eq = p.find('=');
  if (!is_name(p.substr(0, eq))) return false;
  if (eq == std::string_view::npos) return true;
  bool quoted = false;
  for (char ch : p.substr(eq + 1)) {
    if (ch == '"') quoted = !quoted;
    if (static_cast<unsigned char>(ch) < 0x20 && ch != '\t') return false;
  }
  return !quoted;
}

// A logical (unfolded) line as a property; nothing when it is not one: junk
// between properties, a bare group ("l."), a name without a colon. The vCard
// library is only ever given lines that pass here.
std::optional<Property> property_of(std::string_view line) {
  // The colon that ends the name and parameters is the first outside quotes.
  std::size_t colon = std::string_view::npos;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == ':' && !quoted) {
      colon = i;
      break;
    }
  }
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view head = line.substr(0, colon);
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  quoted = false;
  for (std::size_t i = 0; i <= head.size(); ++i) {
    if (i < head.size() && head[i] == '"') quoted = !quoted;
    if (i == head.size() || (head[i] == ';' && !quoted)) {
      pieces.push_back(head.substr(start, i - start));
      start = i + 1;
    }
  }
  Property p;
  std::string_view name = pieces[0];
  if (auto dot = name.find('.'); dot != std::string_view::npos) {
    if (!is_name(name.substr(0, dot)) || !is_name(name.substr(dot + 1))) return std::nullopt;
  } else if (!is_name(name)) {
    return std::nullopt;
  }
  p.name = std::string(name);
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    if (pieces[i].empty()) continue;  // ";;" between parameters
    if (!is_param(pieces[i])) return std::nullopt;
    std::string param(pieces[i]);
    std::string upper = upper_ascii(param);
    if (upper == "ENCODING=QUOTED-PRINTABLE" || upper == "QUOTED-PRINTABLE") {
      p.quoted_printable = true;
      continue;
    }
    p.params.push_back(std::move(param));
  }
  p.value = std::string(line.substr(colon + 1));
  return p;
}

// Quoted-printable bytes decoded (soft line breaks joined), by GMime.
std::string quoted_printable_decoded(const std::string& encoded) {
  std::string out(encoded.size() + 4, '\0');
  int state = 0;
  guint32 save = 0;
  std::size_t n = g_mime_encoding_quoted_decode_step(
      reinterpret_cast<const unsigned char*>(encoded.data()), encoded.size(),
      reinterpret_cast<unsigned char*>(out.data()), &state, &save);
  out.resize(n);
  return out;
}

// A decoded value written back as a plain one: its line breaks escaped and
// NUL bytes left out.
std::string plain_value(const std::string& decoded) {
  std::string out;
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    char ch = decoded[i];
    if (ch == '\0') continue;
    if (ch == '\r') {
      out += "\\n";
      if (i + 1 < decoded.size() && decoded[i + 1] == '\n') ++i;
    } else if (ch == '\n') {
      out += "\\n";
    } else {
      out += ch;
    }
  }
  return out;
}

// The line the vCard library reads: its value decoded and in UTF-8 (the
// library steps through values as UTF-8, so other bytes would throw it off).
std::string line_of(const Property& p) {
  std::string out = p.name, charset;
  for (const auto& param : p.params) {
    if (upper_ascii(param.substr(0, 8)) == "CHARSET=") {
      charset = param.substr(8);
      charset.erase(std::remove(charset.begin(), charset.end(), '"'), charset.end());
      continue;
    }
    out += ";" + param;
  }
  std::string value = p.quoted_printable ? quoted_printable_decoded(p.value) : p.value;
  return out + ":" + plain_value(as_utf8(value, charset));
}

// The text of one card for the vCard library, from its lines between BEGIN
// and END: folded lines joined byte for byte (a fold may split a UTF-8
// character), quoted-printable values joined over their soft line breaks
// and decoded, and every line that is not a property left out.
std::string card_text(const std::vector<std::string>& lines) {
  std::string out = "BEGIN:VCARD\r\n";
  std::string logical;
  bool has_colon = false;                // the name and parameters are all there
  std::optional<bool> quoted_printable;  // known once they are
  auto finish = [&] {
    if (auto p = property_of(logical)) out += line_of(*p) + "\r\n";
    logical.clear();
    has_colon = false;
    quoted_printable.reset();
  };
  for (const auto& line : lines) {
    if (!logical.empty() && logical.back() == '=' && has_colon) {
      if (!quoted_printable) {
        auto p = property_of(logical);
        quoted_printable = p && p->quoted_printable;
      }
      if (*quoted_printable) {
        logical += "\r\n" + line;  // a soft line break: the value goes on
        continue;
      }
    }
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !logical.empty()) {
      logical.append(line, 1);
      has_colon = has_colon || line.find(':', 1) != std::string::npos;
      continue;
    }
    if (!logical.empty()) finish();
    logical = line;
    has_colon = line.find(':') != std::string::npos;
  }
  if (!logical.empty()) finish();
  out += "END:VCARD\r\n";
  return out;
}

void add(EVCard* card, const char* name, const std::string& value,
         const std::optional<std::string>& type = std::nullopt) {
  EVCardAttribute* attr = e_vcard_attribute_new(nullptr, name);
  if (type)
    e_vcard_attribute_add_param_with_value(attr, e_vcard_attribute_param_new("TYPE"),
                                           type->c_str());
  e_vcard_append_attribute_with_value(card, attr, value.c_str());
}

std::optional<std::string> type_of(const std::optional<std::string>& kind) {
  if (!kind) return std::nullopt;
  if (*kind == "mobile") return "CELL";
  return upper_ascii(*kind);
}

}  // namespace

ParsedCards parse_vcards(std::string_view text) {
  ParsedCards out;
  // A byte-order mark, as some address books write before the first card.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<std::string> card;
  bool inside = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Lines end in CRLF, LF or (old Mac files) CR alone.
    auto end = text.find_first_of("\r\n", pos);
    std::string line(
        text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
    pos = end == std::string_view::npos ? text.size() : end + 1;
    if (end != std::string_view::npos && text[end] == '\r' && pos < text.size() &&
        text[pos] == '\n')
      ++pos;
    if (line_is(line, "BEGIN:VCARD")) {
      if (inside) ++out.unusable;  // the previous card never ended
      inside = true;
      card.clear();
      continue;
    }
    if (!inside) continue;
    if (line_is(line, "END:VCARD")) {
      inside = false;
      if (auto c = read_card(card_text(card)))
        out.cards.push_back(std::move(*c));
      else
        ++out.unusable;
      continue;
    }
    card.push_back(std::move(line));
  }
  if (inside) ++out.unusable;
  return out;
}

std::string to_vcards(const std::vector<Contact>& contacts) {
  std::string out;
  for (const auto& c : contacts) {
    CardPtr card(e_vcard_new());
    add(card.get(), "FN", c.name);
    EVCardAttribute* n = e_vcard_attribute_new(nullptr, "N");
    e_vcard_append_attribute_with_values(card.get(), n, c.last_name.value_or("").c_str(),
                                         c.first_name.value_or("").c_str(), "", "", "", nullptr);
    for (const auto& e : c.emails) add(card.get(), "EMAIL", e.value, type_of(e.kind));
    for (const auto& p : c.phones) add(card.get(), "TEL", p.value, type_of(p.kind));
    if (c.organization) add(card.get(), "ORG", *c.organization);
    if (c.job_title) add(card.get(), "TITLE", *c.job_title);
    if (c.notes) add(card.get(), "NOTE", *c.notes);
    std::unique_ptr<char, GFreeChars> text(e_vcard_to_string(card.get(), EVC_FORMAT_VCARD_30));
    out += text.get();
    out += "\r\n";
  }
  return out;
}

}  // namespace workspace::contacts
