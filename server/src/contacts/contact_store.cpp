/*
 * Keeps contacts in the database and reads them back, with each query on contacts bound to one
 * account. A contact's e-mails are stored twice: as JSON in its own row, which keeps spelling,
 * kind and order, and lower-cased in contact_emails, which has_email searches. create and update
 * write both in one transaction so that they agree. Outside this class an id is "k" and the row
 * number; number_of turns it back, and an id it cannot read is treated like a contact that does
 * not exist.
 */
#include <algorithm>
#include <cctype>

#include "contacts/contact.h"

namespace workspace::contacts {

namespace {

// "k42" gives 42; "k", "42" and "k4x" give nothing. At most 19 characters means at most 18 digits,
// so the largest value, 999999999999999999, fits in 64 bits and the sum below cannot overflow.
std::optional<std::int64_t> number_of(const std::string& id) {
  if (id.size() < 2 || id.size() > 19 || id[0] != 'k') return std::nullopt;
  std::int64_t n = 0;
  for (std::size_t i = 1; i < id.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(id[i]))) return std::nullopt;
    n = n * 10 + (id[i] - '0');
  }
  return n;
}

// The stored form of the e-mail and phone lists; fields_of reads it back, so the two must change
// together.
Json fields_json(const std::vector<ContactField>& fields) {
  Json out = Json::array();
  for (const auto& f : fields)
    out.push_back({{"kind", f.kind ? Json(*f.kind) : Json(nullptr)}, {"value", f.value}});
  return out;
}

std::vector<ContactField> fields_of(const std::string& text) {
  std::vector<ContactField> out;
  // With exceptions turned off, text that does not parse gives a value that is not an array, and
  // the contact reads as having no entries instead of failing the whole list.
  Json j = Json::parse(text, nullptr, false);
  if (!j.is_array()) return out;
  for (const Json& f : j) {
    ContactField field;
    if (f.contains("kind") && f["kind"].is_string()) field.kind = f["kind"].get<std::string>();
    field.value = f.value("value", "");
    out.push_back(std::move(field));
  }
  return out;
}

// Reads columns by position, so the numbers must follow the order of kColumns.
Contact from_row(const Row& r) {
  Contact c;
  c.id = "k" + std::to_string(r.int64(0));
  c.name = r.text(1);
  c.first_name = r.optional_text(2);
  c.last_name = r.optional_text(3);
  c.organization = r.optional_text(4);
  c.job_title = r.optional_text(5);
  c.notes = r.optional_text(6);
  c.emails = fields_of(r.text(7));
  c.phones = fields_of(r.text(8));
  return c;
}

constexpr const char* kColumns =
    "id, name, first_name, last_name, organization, job_title, notes, emails, phones";

}  // namespace

std::string lower_ascii(std::string s) {
  // Works byte by byte. The cast to unsigned char is needed because tolower is undefined for
  // negative values, which bytes of UTF-8 text can be where char is signed.
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

std::vector<Contact> ContactStore::list(const std::string& account_id) {
  std::vector<Contact> out;
  // The id breaks ties between equal names, which keeps the order fixed. ids() must sort the same
  // way, or its pages would not match this list.
  for (const Row& r : db_.query(std::string("SELECT ") + kColumns +
                                    " FROM contacts WHERE account_id = ? ORDER BY "
                                    "lower(name), id",
                                account_id))
    out.push_back(from_row(r));
  return out;
}

std::vector<std::string> ContactStore::ids(const std::string& account_id, std::int64_t position,
                                           std::int64_t limit) {
  std::vector<std::string> out;
  // Position 100 with limit 50 skips 100 rows and returns the 101st to the 150th. A position past
  // the end gives an empty page.
  for (const Row& r :
       db_.query("SELECT id FROM contacts WHERE account_id = ? ORDER BY lower(name), "
                 "id LIMIT ? OFFSET ?",
                 account_id, limit, position))
    out.push_back("k" + std::to_string(r.int64(0)));
  return out;
}

std::optional<Contact> ContactStore::get(const std::string& account_id, const std::string& id) {
  auto n = number_of(id);
  if (!n) return std::nullopt;
  // The account is part of the condition, so another user's contact looks the same as one that
  // does not exist.
  auto r = db_.query_one(
      std::string("SELECT ") + kColumns + " FROM contacts WHERE account_id = ? AND id = ?",
      account_id, *n);
  if (!r) return std::nullopt;
  return from_row(*r);
}

namespace {
// Replaces the searchable addresses of one contact. It deletes by contact id alone, so the caller
// must first be sure that the contact belongs to the account, and must hold a transaction so that
// no reader finds the addresses missing.
void write_emails(Database& db, const std::string& account_id, std::int64_t id, const Contact& c) {
  db.execute("DELETE FROM contact_emails WHERE contact_id = ?", id);
  std::int64_t position = 0;
  for (const auto& e : c.emails)
    db.execute(
        "INSERT INTO contact_emails(contact_id, account_id, email, position) VALUES (?, ?, ?, ?)",
        id, account_id, lower_ascii(e.value), position++);
}
}  // namespace

std::string ContactStore::create(const std::string& account_id, const Contact& c) {
  std::int64_t id = 0;
  // import_cards calls create inside a transaction of its own, so this one has to work nested. Any
  // id already set in `c` is ignored.
  db_.transaction([&] {
    db_.execute(
        "INSERT INTO contacts(account_id, name, first_name, last_name, organization, job_title, "
        "notes, emails, phones) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        account_id, c.name, c.first_name, c.last_name, c.organization, c.job_title, c.notes,
        fields_json(c.emails).dump(), fields_json(c.phones).dump());
    // Must be read before write_emails, whose inserts would move the last row id on to a
    // contact_emails row.
    id = db_.last_insert_rowid();
    write_emails(db_, account_id, id, c);
  });
  return "k" + std::to_string(id);
}

// Writes every column, so `c` has to be the complete contact, as from get, and not just the
// changed members.
bool ContactStore::update(const std::string& account_id, const Contact& c) {
  auto n = number_of(c.id);
  if (!n) return false;
  bool found = false;
  db_.transaction([&] {
    found = db_.execute(
                "UPDATE contacts SET name = ?, first_name = ?, last_name = ?, organization = ?, "
                "job_title = ?, notes = ?, emails = ?, phones = ? WHERE account_id = ? AND id = ?",
                c.name, c.first_name, c.last_name, c.organization, c.job_title, c.notes,
                fields_json(c.emails).dump(), fields_json(c.phones).dump(), account_id, *n) > 0;
    // Without this check, an id from another account would match no contact here but still have
    // its addresses replaced.
    if (found) write_emails(db_, account_id, *n, c);
  });
  return found;
}

bool ContactStore::destroy(const std::string& account_id, const std::string& id) {
  auto n = number_of(id);
  if (!n) return false;
  // The delete trigger on contacts removes the rows in contact_emails, so they need no statement
  // here.
  return db_.execute("DELETE FROM contacts WHERE account_id = ? AND id = ?", account_id, *n) > 0;
}

std::size_t ContactStore::count(const std::string& account_id) {
  auto r = db_.query_one("SELECT COUNT(*) FROM contacts WHERE account_id = ?", account_id);
  return r ? static_cast<std::size_t>(r->int64(0)) : 0;
}

// Folds the case with the same function as write_emails; if the two differed, stored addresses
// would no longer be found.
bool ContactStore::has_email(const std::string& account_id, const std::string& email) {
  return db_
      .query_one("SELECT 1 FROM contact_emails WHERE account_id = ? AND email = ?", account_id,
                 lower_ascii(email))
      .has_value();
}

std::vector<std::pair<std::string, std::string>> ContactStore::emails(
    const std::string& account_id) {
  std::vector<std::pair<std::string, std::string>> out;
  // Takes the addresses from the JSON column, not from contact_emails, so they keep the spelling
  // the user gave them. A contact with two addresses appears twice, under the same name.
  for (const Row& r : db_.query(
           "SELECT c.name, c.emails FROM contacts c WHERE c.account_id = ? ORDER BY lower(c.name), "
           "c.id",
           account_id))
    for (const auto& f : fields_of(r.text(1)))
      if (!f.value.empty()) out.emplace_back(r.text(0), f.value);
  return out;
}

void ContactStore::drop_account(const std::string& account_id) {
  // One transaction, so a failure cannot leave the account with contacts whose addresses are gone.
  db_.transaction([&] {
    db_.execute("DELETE FROM contact_emails WHERE account_id = ?", account_id);
    db_.execute("DELETE FROM contacts WHERE account_id = ?", account_id);
  });
}

}  // namespace workspace::contacts
