/*
 * Issues, looks up and deletes access tokens, with the SHA-256 hash as the lookup key. The plain
 * token exists only in the return value of issue(), so it cannot be read back from the table
 * later. Revoking deletes rows, after which find() no longer sees them.
 */
#include "auth/access_tokens.h"

#include "util/crypto.h"

namespace workspace::access_tokens {

std::string issue(App& app, const std::string& user_id, const std::string& client_id,
                  const std::string& scope, const std::string& family_id) {
  std::string token = crypto::random_token();
  app.db().execute(
      "INSERT INTO access_tokens (token_hash, family_id, user_id, client_id, scope, expires_at)"
      " VALUES (?, ?, ?, ?, ?, ?)",
      crypto::sha256_hex(token), family_id, user_id, client_id, scope,
      app.now() + app.options().access_token_ttl);
  return token;
}

std::optional<Holder> find(App& app, const std::string& token) {
  auto row = app.db().query_one(
      "SELECT user_id, client_id, scope, expires_at FROM access_tokens WHERE token_hash = ?",
      crypto::sha256_hex(token));
  // A token ends at its expiry second: issued at 1000 with a lifetime of 600, it works through
  // 1599 and is refused at 1600.
  if (!row || row->int64(3) <= app.now()) return std::nullopt;
  return Holder{row->text(0), row->text(1), row->text(2)};
}

bool revoke(App& app, const std::string& token) {
  return app.db().execute("DELETE FROM access_tokens WHERE token_hash = ?",
                          crypto::sha256_hex(token)) > 0;
}

void revoke_family(App& app, const std::string& family_id) {
  app.db().execute("DELETE FROM access_tokens WHERE family_id = ?", family_id);
}

void revoke_user(App& app, const std::string& user_id) {
  app.db().execute("DELETE FROM access_tokens WHERE user_id = ?", user_id);
}

void purge_expired(App& app) {
  // Housekeeping only, as find() already refuses expired rows. At 10000 this drops those that
  // expired before 6400.
  app.db().execute("DELETE FROM access_tokens WHERE expires_at < ?", app.now() - 3600);
}

}  // namespace workspace::access_tokens
