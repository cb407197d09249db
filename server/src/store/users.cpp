/*
 * Stores tenants, their domains, users, aliases and second-factor data in SQLite. Addresses pass
 * through normalize_address before they are written as a login or alias, so lookups can compare
 * plain strings. Login addresses and aliases share one namespace: address_in_use checks both, plus
 * claimers registered by other code, and has to run in the same transaction as the insert that
 * relies on it. Password hashing is kept ahead of the database work so the shared connection is
 * not held meanwhile.
 */
#include "store/users.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <stdexcept>

#include "store/new_users.h"
#include "util/crypto.h"

namespace workspace {

namespace {
// Whole seconds, so rows made close together can tie on created_at; the ordered queries here
// therefore add a second sort key.
std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// One list for the whole process, not one per Users object. It is built on first use, so claimers
// can be added during static initialisation.
std::vector<Users::AddressClaimer>& claimers() {
  static std::vector<Users::AddressClaimer> list;
  return list;
}
std::mutex& claimers_mutex() {
  static std::mutex m;
  return m;
}

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// bytes above 127 would be where char is signed.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Drops everything but letters and digits and ignores case, so "AB12-cd34" and "ab12cd34" give the
// same hash. The user id is hashed in as well, so equal codes of two users are stored differently.
// Storing and consuming must both go through here, and changing the format would invalidate the
// codes already stored.
std::string recovery_code_hash(const std::string& user_id, const std::string& code) {
  std::string normalized;
  for (char c : code) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      normalized += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return crypto::sha256_hex(user_id + ":" + normalized);
}

// load() reads these columns by position, so change both together. The TOTP column is fetched only
// as a yes/no flag, which keeps the sealed secret out of User. The trailing space lets callers
// append a WHERE clause.
const char* kUserColumns =
    "SELECT id, tenant_id, email, name, is_admin, recovery_email, totp_secret IS NOT NULL,"
    " created_at FROM users ";
}  // namespace

std::string User::display_name() const {
  if (!name.empty()) return name;
  auto at = email.find('@');
  return at == std::string::npos || at == 0 ? email : email.substr(0, at);
}

std::string normalize_address(std::string_view address) {
  std::size_t b = 0, e = address.size();
  while (b < e && std::isspace(static_cast<unsigned char>(address[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(address[e - 1]))) --e;
  std::string out = lower(address.substr(b, e - b));
  auto at = out.find('@');
  if (at == std::string::npos || at == 0 || at + 1 >= out.size() ||
      out.find('@', at + 1) != std::string::npos) {
    return {};
  }
  for (char c : out) {
    if (std::isspace(static_cast<unsigned char>(c)) ||
        std::iscntrl(static_cast<unsigned char>(c)) || c == '<' || c == '>' || c == ',' ||
        c == ';' || c == '"') {
      return {};
    }
  }
  return out;
}

std::string domain_of(std::string_view address) {
  auto at = address.rfind('@');
  return at == std::string_view::npos ? std::string() : lower(address.substr(at + 1));
}

// Unlike domain_of, this keeps the case as given and returns the whole text when there is no "@".
std::string local_part_of(std::string_view address) {
  auto at = address.rfind('@');
  return at == std::string_view::npos ? std::string(address) : std::string(address.substr(0, at));
}

// ---- tenants and domains ---------------------------------------------------

Tenant Users::create_tenant(const std::string& name) {
  Tenant t{crypto::random_id(12), name, "active"};
  db_.execute("INSERT INTO tenants (id, name, status, created_at) VALUES (?, ?, ?, ?)", t.id,
              t.name, t.status, unix_now());
  return t;
}

std::optional<Tenant> Users::tenant(const std::string& id) {
  auto r = db_.query_one("SELECT id, name, status FROM tenants WHERE id = ?", id);
  if (!r) return std::nullopt;
  return Tenant{r->text(0), r->text(1), r->text(2)};
}

std::vector<Tenant> Users::tenants() {
  std::vector<Tenant> out;
  for (const Row& r : db_.query("SELECT id, name, status FROM tenants ORDER BY created_at, id")) {
    out.push_back({r.text(0), r.text(1), r.text(2)});
  }
  return out;
}

// The name is stored in lower case because domain() lowercases its argument and then compares
// exactly.
void Users::add_domain(const Domain& d) {
  db_.execute(
      "INSERT INTO domains (name, tenant_id, verified, signup, verify_token, created_at)"
      " VALUES (?, ?, ?, ?, ?, ?)",
      lower(d.name), d.tenant_id, d.verified, d.signup, d.verify_token, unix_now());
}

namespace {
// Expects the column order name, tenant_id, verified, signup, verify_token, which every SELECT
// feeding it must keep.
Domain domain_from(const Row& r) {
  return Domain{r.text(0), r.text(1), r.boolean(2), r.boolean(3), r.text(4)};
}
}  // namespace

std::optional<Domain> Users::domain(const std::string& name) {
  auto r = db_.query_one(
      "SELECT name, tenant_id, verified, signup, verify_token FROM domains WHERE name = ?",
      lower(name));
  if (!r) return std::nullopt;
  return domain_from(*r);
}

std::vector<Domain> Users::tenant_domains(const std::string& tenant_id) {
  std::vector<Domain> out;
  for (const Row& r : db_.query("SELECT name, tenant_id, verified, signup, verify_token FROM "
                                "domains WHERE tenant_id = ? ORDER BY created_at, name",
                                tenant_id)) {
    out.push_back(domain_from(r));
  }
  return out;
}

std::vector<Domain> Users::signup_domains() {
  std::vector<Domain> out;
  for (const Row& r : db_.query("SELECT name, tenant_id, verified, signup, verify_token FROM "
                                "domains WHERE signup = 1 ORDER BY created_at, name")) {
    out.push_back(domain_from(r));
  }
  return out;
}

// A registered domain receives mail here only once its ownership is proven.
bool Users::is_local_domain(const std::string& d) {
  auto found = domain(d);
  return found && found->verified;
}

// ---- users ------------------------------------------------------------------

User Users::load(const Row& r) {
  User u;
  u.id = r.text(0);
  u.tenant_id = r.text(1);
  u.email = r.text(2);
  u.name = r.text(3);
  u.is_admin = r.boolean(4);
  u.recovery_email = r.text(5);
  u.has_totp = r.boolean(6);
  u.created_at = r.int64(7);
  // One more query for each user loaded, so listing a tenant costs one per member. The rowid
  // orders aliases added within the same second.
  for (const Row& a : db_.query(
           "SELECT address FROM aliases WHERE user_id = ? ORDER BY created_at, rowid", u.id)) {
    u.aliases.push_back(a.text(0));
  }
  return u;
}

std::optional<User> Users::by_id(const std::string& id) {
  auto r = db_.query_one(std::string(kUserColumns) + "WHERE id = ?", id);
  if (!r) return std::nullopt;
  return load(*r);
}

// Matches the login address only and does no trimming; by_address also cleans its input and
// follows aliases.
std::optional<User> Users::by_email(const std::string& address) {
  auto r = db_.query_one(std::string(kUserColumns) + "WHERE email = ?", lower(address));
  if (!r) return std::nullopt;
  return load(*r);
}

std::optional<User> Users::by_address(const std::string& address) {
  std::string a = normalize_address(address);
  if (a.empty()) return std::nullopt;
  if (auto u = by_email(a)) return u;
  auto r = db_.query_one("SELECT user_id FROM aliases WHERE address = ?", a);
  if (!r) return std::nullopt;
  return by_id(r->text(0));
}

std::vector<User> Users::in_tenant(const std::string& tenant_id) {
  std::vector<User> out;
  for (const Row& r :
       db_.query(std::string(kUserColumns) + "WHERE tenant_id = ? ORDER BY created_at, email",
                 tenant_id)) {
    out.push_back(load(r));
  }
  return out;
}

void Users::add_address_claimer(AddressClaimer claimer) {
  std::lock_guard lock(claimers_mutex());
  claimers().push_back(std::move(claimer));
}

// A malformed address counts as free, so callers have to reject it themselves first, as
// insert_user and add_alias do. The answer holds only while the caller's transaction keeps other
// writers out.
bool Users::address_in_use(const std::string& address) {
  std::string a = normalize_address(address);
  if (a.empty()) return false;
  if (db_.query_one("SELECT 1 FROM users WHERE email = ?", a)) return true;
  if (db_.query_one("SELECT 1 FROM aliases WHERE address = ?", a)) return true;
  std::vector<AddressClaimer> list;
  {
    std::lock_guard lock(claimers_mutex());
    // The claimers run on a copy, after the mutex is released. It is not recursive, so a claimer
    // that registered another one under it would deadlock.
    list = claimers();
  }
  for (const auto& claim : list) {
    if (claim(db_, a)) return true;
  }
  return false;
}

User Users::create(const std::string& tenant_id, const std::string& email, const std::string& name,
                   const std::string& password, bool is_admin, const std::string& recovery_email) {
  // Refuses a bad address before paying for the hash. insert_user checks again because it can also
  // be called directly.
  if (normalize_address(email).empty()) throw std::invalid_argument("That is not a valid address.");
  std::string hash = crypto::hash_password(password);  // slow: outside the transaction
  return insert_user(*this, db_, tenant_id, email, name, hash, is_admin, recovery_email);
}

User insert_user(Users& users, Database& db, const std::string& tenant_id, const std::string& email,
                 const std::string& name, const std::string& password_hash, bool is_admin,
                 const std::string& recovery_email) {
  std::string address = normalize_address(email);
  if (address.empty()) throw std::invalid_argument("That is not a valid address.");
  std::string id = crypto::random_id(16);
  // BEGIN IMMEDIATE takes the write lock before the check, so nobody can claim the address between
  // check and insert. Inside a caller's transaction this joins it, and the exception undoes the
  // outer work too if it is let through. A malformed recovery address is stored as empty, without
  // an error.
  db.transaction([&] {
    if (users.address_in_use(address))
      throw std::invalid_argument("That address is already in use.");
    db.execute(
        "INSERT INTO users (id, tenant_id, email, name, password_hash, is_admin, recovery_email,"
        " created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        id, tenant_id, address, name, password_hash, is_admin, normalize_address(recovery_email),
        unix_now());
  });
  return *users.by_id(id);
}

void set_password_hash(Database& db, const std::string& user_id, const std::string& password_hash) {
  db.execute("UPDATE users SET password_hash = ? WHERE id = ?", password_hash, user_id);
}

// An unknown user gives false, just like a wrong password. The query has finished before the slow
// verification starts, so it does not itself hold the connection during it.
bool Users::check_password(const std::string& user_id, const std::string& password) {
  auto r = db_.query_one("SELECT password_hash FROM users WHERE id = ?", user_id);
  if (!r) return false;
  return crypto::verify_password(r->text(0), password);
}

void Users::set_password(const std::string& user_id, const std::string& password) {
  std::string hash = crypto::hash_password(password);
  db_.execute("UPDATE users SET password_hash = ? WHERE id = ?", hash, user_id);
}

void Users::set_admin(const std::string& user_id, bool is_admin) {
  db_.execute("UPDATE users SET is_admin = ? WHERE id = ?", is_admin, user_id);
}

void Users::set_name(const std::string& user_id, const std::string& name) {
  db_.execute("UPDATE users SET name = ? WHERE id = ?", name, user_id);
}

// A malformed address normalises to empty, so it clears the stored one instead of raising an
// error.
void Users::set_recovery_email(const std::string& user_id, const std::string& recovery) {
  db_.execute("UPDATE users SET recovery_email = ? WHERE id = ?", normalize_address(recovery),
              user_id);
}

// All deletions commit together or not at all. The users row must go last, because the
// one_time_codes deletion looks up the email in it.
void Users::remove(const std::string& user_id) {
  db_.transaction([&] {
    // The user's access tokens go with the row (ON DELETE CASCADE; auth/access_tokens.h).
    db_.execute("DELETE FROM refresh_tokens WHERE user_id = ?", user_id);
    db_.execute("DELETE FROM oauth_codes WHERE user_id = ?", user_id);
    db_.execute("DELETE FROM recovery_codes WHERE user_id = ?", user_id);
    db_.execute("DELETE FROM aliases WHERE user_id = ?", user_id);
    // Codes still waiting for the account (password reset) go with it.
    db_.execute("DELETE FROM one_time_codes WHERE address = (SELECT email FROM users WHERE id = ?)",
                user_id);
    db_.execute("DELETE FROM users WHERE id = ?", user_id);
  });
}

// ---- aliases ----------------------------------------------------------------

void Users::add_alias(const std::string& user_id, const std::string& address) {
  std::string a = normalize_address(address);
  if (a.empty()) throw std::invalid_argument("That is not a valid address.");
  // Check and insert share one transaction, so two requests cannot both find the address free.
  db_.transaction([&] {
    if (address_in_use(a)) throw std::invalid_argument("That address is already in use.");
    db_.execute("INSERT INTO aliases (address, user_id, created_at) VALUES (?, ?, ?)", a, user_id,
                unix_now());
  });
}

// A malformed address becomes empty, which add_alias never stores, so the result is false.
bool Users::remove_alias(const std::string& address) {
  return db_.execute("DELETE FROM aliases WHERE address = ?", normalize_address(address)) > 0;
}

// ---- second factor ----------------------------------------------------------

std::optional<std::string> Users::totp_secret(const std::string& user_id) {
  // An unknown user and a user without a second factor both give nullopt. The column holds the
  // sealed form, so it is opened before being returned.
  auto r = db_.query_one("SELECT totp_secret FROM users WHERE id = ?", user_id);
  if (!r || r->is_null(0)) return std::nullopt;
  return box_.open(r->text(0));
}

// Passing nullopt binds NULL, which switches the second factor off: has_totp is computed from the
// column being non-NULL.
void Users::set_totp_secret(const std::string& user_id, const std::optional<std::string>& secret) {
  std::optional<std::string> sealed;
  if (secret) sealed = box_.seal(*secret);
  db_.execute("UPDATE users SET totp_secret = ? WHERE id = ?", sealed, user_id);
}

// Replaces the whole set, used codes included; an empty list leaves the user with none. The
// transaction keeps the old codes if an insert fails.
void Users::set_recovery_codes(const std::string& user_id, const std::vector<std::string>& codes) {
  db_.transaction([&] {
    db_.execute("DELETE FROM recovery_codes WHERE user_id = ?", user_id);
    for (const auto& code : codes) {
      db_.execute("INSERT OR IGNORE INTO recovery_codes (user_id, code_hash) VALUES (?, ?)",
                  user_id, recovery_code_hash(user_id, code));
    }
  });
}

// A single UPDATE both checks the code and marks it used. The used_at IS NULL condition makes a
// second attempt change no row and return false, even when two requests arrive together.
bool Users::consume_recovery_code(const std::string& user_id, const std::string& code) {
  return db_.execute(
             "UPDATE recovery_codes SET used_at = ? WHERE user_id = ? AND code_hash = ? AND"
             " used_at IS NULL",
             unix_now(), user_id, recovery_code_hash(user_id, code)) > 0;
}

}  // namespace workspace
