#pragma once

// Tenants, mail domains, users and aliases.
//
// One user is one mail account: the user id is also the JMAP account id.
// Addresses are stored in lower case and compared case-insensitively.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/database.h"
#include "util/secret_box.h"

namespace workspace {

struct Tenant {
  std::string id;
  std::string name;
  std::string status;  // "active", ...
};

struct Domain {
  std::string name;  // lower case
  std::string tenant_id;
  bool verified = false;
  bool signup = false;  // offered for personal sign-up
  std::string verify_token;
};

struct User {
  std::string id;  // = mail account id
  std::string tenant_id;
  std::string email;  // primary address, lower case
  std::string name;   // display name (may be empty)
  bool is_admin = false;
  std::vector<std::string> aliases;  // lower case, in creation order
  std::string recovery_email;
  bool has_totp = false;
  std::int64_t created_at = 0;

  // The name to show: `name`, else the part of the address before "@".
  std::string display_name() const;
};

// Lower-cases and trims an address; "" when it has no single "@" with text on
// both sides.
std::string normalize_address(std::string_view address);
std::string domain_of(std::string_view address);
std::string local_part_of(std::string_view address);

class Users {
 public:
  Users(Database& db, const SecretBox& box) : db_(db), box_(box) {}

  // ---- tenants and domains
  Tenant create_tenant(const std::string& name);
  std::optional<Tenant> tenant(const std::string& id);
  std::vector<Tenant> tenants();
  void add_domain(const Domain& domain);  // throws DbError when taken
  std::optional<Domain> domain(const std::string& name);
  std::vector<Domain> tenant_domains(const std::string& tenant_id);
  std::vector<Domain> signup_domains();
  // True when mail for this domain is delivered here.
  bool is_local_domain(const std::string& domain);

  // ---- users
  std::optional<User> by_id(const std::string& id);
  std::optional<User> by_email(const std::string& address);  // primary address only
  // Primary address or alias, case-insensitive.
  std::optional<User> by_address(const std::string& address);
  std::vector<User> in_tenant(const std::string& tenant_id);
  // True when the address is used by a user, an alias or a reserved list
  // address (see address_claimers()).
  bool address_in_use(const std::string& address);

  // Inserts a user (password hashed with Argon2id). Does NOT run the
  // user-created hooks: call App::create_user for a complete account.
  // Throws std::invalid_argument when the address is taken or malformed.
  User create(const std::string& tenant_id, const std::string& email, const std::string& name,
              const std::string& password, bool is_admin, const std::string& recovery_email = "");
  bool check_password(const std::string& user_id, const std::string& password);
  void set_password(const std::string& user_id, const std::string& password);
  void set_admin(const std::string& user_id, bool is_admin);
  void set_name(const std::string& user_id, const std::string& name);
  void set_recovery_email(const std::string& user_id, const std::string& recovery);
  // Deletes the user row with aliases and tokens. Other modules clean their
  // own data through App's user-deleted hooks.
  void remove(const std::string& user_id);

  // ---- aliases (throws std::invalid_argument when taken or malformed)
  void add_alias(const std::string& user_id, const std::string& address);
  bool remove_alias(const std::string& address);

  // ---- second factor
  // Base32 TOTP secret or nothing (kept sealed at rest).
  std::optional<std::string> totp_secret(const std::string& user_id);
  void set_totp_secret(const std::string& user_id, const std::optional<std::string>& secret);
  // Replaces the recovery codes (stored hashed).
  void set_recovery_codes(const std::string& user_id, const std::vector<std::string>& codes);
  // Uses up a recovery code; false when unknown or already used.
  bool consume_recovery_code(const std::string& user_id, const std::string& code);

  // Extra claim on addresses (group list addresses, ...): modules that own
  // addresses register a checker so sign-up and alias creation see them.
  using AddressClaimer = std::function<bool(Database&, const std::string& address)>;
  static void add_address_claimer(AddressClaimer claimer);

 private:
  User load(const Row& row);
  Database& db_;
  const SecretBox& box_;
};

}  // namespace workspace
