#pragma once

// The access-token table: the only code that reads or writes it. Tokens are
// stored as SHA-256 hashes; a token belongs to a family (one sign-in and its
// refreshes) so that revoking the family ends every token it produced.

#include <cstdint>
#include <optional>
#include <string>

#include "app/app.h"

namespace workspace::access_tokens {

struct Holder {
  std::string user_id;
  std::string client_id;
  std::string scope;
};

// A new token of `family_id`, valid for --access-token-ttl seconds.
std::string issue(App& app, const std::string& user_id, const std::string& client_id,
                  const std::string& scope, const std::string& family_id);

// Who holds `token`; nothing when it is unknown, revoked or expired.
std::optional<Holder> find(App& app, const std::string& token);

// Removes one token; false when it was unknown.
bool revoke(App& app, const std::string& token);
void revoke_family(App& app, const std::string& family_id);
void revoke_user(App& app, const std::string& user_id);

// Drops tokens that expired more than an hour ago.
void purge_expired(App& app);

}  // namespace workspace::access_tokens
