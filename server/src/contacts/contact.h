#pragma once

// The address book: one flat contact record per person, kept per account.
//
// Contacts take part in the same change tracking as the mail types (their
// rows in mail_changes are written by triggers, type "Contact"), so
// Contact/changes answers exactly and the change stream hears of them.
// Ids are "k<n>".

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/database.h"

namespace workspace::contacts {

using Json = nlohmann::json;

// The kinds an e-mail address or a phone number may have; none is null.
inline constexpr const char* kFieldKinds[] = {"work", "home", "mobile", "other"};

// Limits of one contact and of one import.
inline constexpr std::size_t kMaxFieldLength = 1000;   // bytes of one text value
inline constexpr std::size_t kMaxNotesLength = 10000;  // bytes of the notes
inline constexpr std::size_t kMaxEntries = 50;         // e-mails, and phones, per contact
inline constexpr std::size_t kMaxContactsPerAccount = 50000;
inline constexpr std::size_t kMaxImportBytes = 20 * 1024 * 1024;

struct ContactField {
  std::optional<std::string> kind;
  std::string value;
};

struct Contact {
  std::string id;
  std::string name;
  std::optional<std::string> first_name, last_name, organization, job_title, notes;
  std::vector<ContactField> emails, phones;
};

// A member of a contact object that cannot be taken, and why.
struct InvalidProperty {
  std::string property;  // empty when the object itself is not an object
  std::string description;
};

// JSON of the JMAP object, and back. apply_json applies the members `patch`
// names onto `into` and stops at the first malformed member.
Json to_json(const Contact& c);
std::optional<InvalidProperty> apply_json(const Json& patch, Contact& into);

// The display name the server gives a contact created without one: first and
// last name, else the organisation, else the first e-mail address.
std::string derived_name(const Contact& c);

// Whether a contact says whom it names: a display name it was given, a first
// or last name, or an e-mail address. Phones, organisation, job title or
// notes alone do not; ask this before deriving a name.
bool names_someone(const Contact& c);

class ContactStore {
 public:
  explicit ContactStore(Database& db) : db_(db) {}

  std::vector<Contact> list(const std::string& account_id);
  // The ids of a stretch of the address book, in the order of `list`.
  std::vector<std::string> ids(const std::string& account_id, std::int64_t position,
                               std::int64_t limit);
  std::optional<Contact> get(const std::string& account_id, const std::string& id);
  std::string create(const std::string& account_id, const Contact& c);
  bool update(const std::string& account_id, const Contact& c);
  bool destroy(const std::string& account_id, const std::string& id);
  std::size_t count(const std::string& account_id);
  // Whether some contact of the account has this e-mail address (any case).
  bool has_email(const std::string& account_id, const std::string& email);
  // Every e-mail address of the account's contacts with the contact's name,
  // in address-book order.
  std::vector<std::pair<std::string, std::string>> emails(const std::string& account_id);
  void drop_account(const std::string& account_id);

  Database& db() { return db_; }

 private:
  Database& db_;
};

std::string lower_ascii(std::string s);

}  // namespace workspace::contacts
