/*
 * Turns contacts into JSON for clients and applies client JSON back onto a contact, checking it on
 * the way. Create and update share one path: apply_json hands each member of the patch to a text
 * or list reader, which trims it, checks its length and writes it into the contact. The first
 * refusal ends the run and carries the member's name. Contact/set then asks names_someone before
 * it fills an empty name from derived_name, and stores the result.
 */
#include "contacts/contact.h"

#include <algorithm>
#include <cstring>

namespace workspace::contacts {

namespace {

std::string trimmed(const std::string& s) {
  auto b = s.find_first_not_of(" \t\r\n");
  // For a string of blanks b is npos, and substr would throw on it.
  if (b == std::string::npos) return "";
  auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

Json optional_json(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }

Json fields_json(const std::vector<ContactField>& fields) {
  Json out = Json::array();
  for (const auto& f : fields) out.push_back({{"kind", optional_json(f.kind)}, {"value", f.value}});
  return out;
}

// A text member: null or blank clears it.
std::optional<std::string> read_text(const Json& patch, const char* key,
                                     std::optional<std::string>& into, std::size_t max) {
  // operator[] on a const Json needs the key to exist; apply_json passes only keys it has just met
  // in the patch.
  const Json& v = patch[key];
  if (v.is_null()) {
    into.reset();
    return std::nullopt;
  }
  if (!v.is_string()) return std::string(key) + " must be a string or null.";
  std::string s = trimmed(v.get<std::string>());
  // Counts bytes after trimming, so surrounding blanks never cause a refusal.
  if (s.size() > max) return std::string(key) + " is too long.";
  if (s.empty())
    into.reset();
  else
    into = s;
  return std::nullopt;
}

// Replaces the whole list rather than merging into it. Entries gather in `out` and move over only
// at the end, so a refused entry leaves `into` as it was.
std::optional<std::string> read_fields(const Json& patch, const char* key,
                                       std::vector<ContactField>& into) {
  const Json& v = patch[key];
  if (v.is_null()) {
    into.clear();
    return std::nullopt;
  }
  if (!v.is_array()) return std::string(key) + " must be a list.";
  // Counted before blank entries are dropped: 51 entries are refused even if two of them are
  // blank.
  if (v.size() > kMaxEntries) return std::string("Too many ") + key + ".";
  std::vector<ContactField> out;
  for (const Json& f : v) {
    if (!f.is_object() || !f.contains("value") || !f["value"].is_string())
      return std::string("Each of ") + key + " needs a text value.";
    ContactField field;
    field.value = trimmed(f["value"].get<std::string>());
    if (field.value.size() > kMaxFieldLength)
      return std::string("A value in ") + key + " is too long.";
    if (f.contains("kind") && !f["kind"].is_null()) {
      if (!f["kind"].is_string()) return "kind must be a string or null.";
      std::string kind = f["kind"].get<std::string>();
      if (std::none_of(std::begin(kFieldKinds), std::end(kFieldKinds),
                       [&](const char* k) { return kind == k; }))
        return "kind must be work, home, mobile, other or null.";
      field.kind = kind;
    }
    // A blank value drops the entry, but only after its kind was checked, so a bad kind is refused
    // even here.
    if (!field.value.empty()) out.push_back(std::move(field));
  }
  into = std::move(out);
  return std::nullopt;
}

}  // namespace

Json to_json(const Contact& c) {
  return {{"id", c.id},
          {"name", c.name},
          {"firstName", optional_json(c.first_name)},
          {"lastName", optional_json(c.last_name)},
          {"emails", fields_json(c.emails)},
          {"phones", fields_json(c.phones)},
          {"organization", optional_json(c.organization)},
          {"jobTitle", optional_json(c.job_title)},
          {"notes", optional_json(c.notes)}};
}

// Not all or nothing: members applied before the refused one stay in `into`. On an error the
// caller must throw that contact away, as Contact/set does with its local copy. Members the patch
// leaves out keep their values.
std::optional<InvalidProperty> apply_json(const Json& patch, Contact& into) {
  if (!patch.is_object()) return InvalidProperty{"", "A contact must be an object."};
  for (auto& [key, value] : patch.items()) {
    std::optional<std::string> error;
    if (key == "firstName")
      error = read_text(patch, "firstName", into.first_name, kMaxFieldLength);
    else if (key == "lastName")
      error = read_text(patch, "lastName", into.last_name, kMaxFieldLength);
    else if (key == "organization")
      error = read_text(patch, "organization", into.organization, kMaxFieldLength);
    else if (key == "jobTitle")
      error = read_text(patch, "jobTitle", into.job_title, kMaxFieldLength);
    else if (key == "notes")
      error = read_text(patch, "notes", into.notes, kMaxNotesLength);
    else if (key == "emails")
      error = read_fields(patch, "emails", into.emails);
    else if (key == "phones")
      error = read_fields(patch, "phones", into.phones);
    else if (key == "name") {
      // Contact::name is a plain string, so it is read through an optional. Null or blank becomes
      // "", which contact_set takes as the sign to derive a name.
      std::optional<std::string> name;
      error = read_text(patch, "name", name, kMaxFieldLength);
      into.name = name.value_or("");
    } else if (key == "id") {
      // A client may send back the id it knows: for contact k7, "k7" passes and "k8" is refused. A
      // new contact has no id yet, so any string passes and is ignored.
      if (!value.is_string() || (!into.id.empty() && value != into.id))
        error = "id cannot be changed.";
    } else {
      error = "Unknown property " + key + ".";
    }
    if (error) return InvalidProperty{key, *error};
  }
  return std::nullopt;
}

std::string derived_name(const Contact& c) {
  std::string full;
  if (c.first_name) full = *c.first_name;
  // The space goes in only after a first name: "Ana" and "Ruiz" give "Ana Ruiz", while a last name
  // alone gives "Ruiz".
  if (c.last_name) full += (full.empty() ? "" : " ") + *c.last_name;
  if (!full.empty()) return full;
  if (c.organization) return *c.organization;
  if (!c.emails.empty()) return c.emails.front().value;
  return "";
}

bool names_someone(const Contact& c) {
  return !c.name.empty() || c.first_name || c.last_name || !c.emails.empty();
}

}  // namespace workspace::contacts
