/*
 * Issues, rotates and revokes the tokens of a signed-in session. A session is a family:
 * issue_new_family starts it, refresh replaces the presented refresh token with a successor under
 * the same family id, and revoke_family ends them together with the access tokens. The
 * refresh_tokens table stores hashes, so a raw refresh token is handed out once and looked up by
 * hashing what the client presents. Writes that belong together share a transaction; ID tokens are
 * signed outside it because they need no row.
 */
#include "oauth/tokens.h"

#include <sodium.h>

#include <nlohmann/json.hpp>

#include "auth/access_tokens.h"
#include "util/crypto.h"

namespace workspace::oauth {

namespace {
std::string hash(const std::string& token) { return crypto::sha256_hex(token); }

// Must run inside the caller's transaction, together with the access token it is paired with. Each
// rotation gets a full new lifetime, so a session in regular use keeps going.
std::string new_refresh_token(App& app, const std::string& user_id, const std::string& client_id,
                              const std::string& scope, const std::string& nonce,
                              const std::string& family) {
  std::string token = crypto::random_token();
  app.db().execute(
      "INSERT INTO refresh_tokens (token_hash, family_id, user_id, client_id, scope, nonce,"
      " created_at, expires_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
      hash(token), family, user_id, client_id, scope, nonce, app.now(),
      app.now() + kRefreshTokenLifetime);
  return token;
}

// Codes stay for an hour past expiry, so that exchange_code can still recognise a replay and
// revoke its family. Used refresh tokens likewise stay until they expire, which lets refresh
// detect reuse.
void purge_expired(App& app) {
  access_tokens::purge_expired(app);
  app.db().execute("DELETE FROM refresh_tokens WHERE expires_at < ?", app.now());
  app.db().execute("DELETE FROM oauth_codes WHERE expires_at < ?", app.now() - 3600);
}
}  // namespace

std::string make_id_token(App& app, const User& user, const std::string& client_id,
                          const std::string& nonce, const std::string& issuer) {
  // The key pair is derived from the seed, so the same seed gives the same keys and the same kid.
  std::string seed = app.secret("oauth.id-token.ed25519", crypto_sign_SEEDBYTES);
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_seed_keypair(pk, sk, reinterpret_cast<const unsigned char*>(seed.data()));
  // The first 16 hex digits of the public key's hash, 8 bytes, name the key in the header.
  std::string kid =
      crypto::sha256_hex(std::string(reinterpret_cast<char*>(pk), sizeof pk)).substr(0, 16);

  nlohmann::json header = {{"alg", "EdDSA"}, {"typ", "JWT"}, {"kid", kid}};
  nlohmann::json payload = {{"iss", issuer},
                            {"sub", user.id},
                            {"aud", client_id},
                            {"iat", app.now()},
                            {"exp", app.now() + app.options().access_token_ttl},
                            {"email", user.email},
                            {"email_verified", true},
                            {"name", user.display_name()}};
  if (!nonce.empty()) payload["nonce"] = nonce;
  // The signature covers these exact characters, and the same string is returned with it;
  // serializing the JSON again could change the bytes and invalidate it.
  std::string signing_input =
      crypto::base64url_encode(header.dump()) + "." + crypto::base64url_encode(payload.dump());
  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(signing_input.data()),
                       signing_input.size(), sk);
  // Wipes the secret key from the stack; sodium_memzero is not optimized away as a plain memset
  // could be.
  sodium_memzero(sk, sizeof sk);
  return signing_input + "." +
         crypto::base64url_encode(std::string_view(reinterpret_cast<char*>(sig), sizeof sig));
}

TokenAnswer issue_new_family(App& app, const User& user, const std::string& client_id,
                             const std::string& scope, const std::string& nonce,
                             const std::string& issuer, std::string* family_out) {
  std::string family = crypto::random_id(20);
  TokenAnswer out;
  // Both tokens are stored in one transaction, after expired rows are cleared out. The cleanup
  // thus runs at each new sign-in.
  app.db().transaction([&] {
    purge_expired(app);
    out.refresh_token = new_refresh_token(app, user.id, client_id, scope, nonce, family);
    out.access_token = access_tokens::issue(app, user.id, client_id, scope, family);
  });
  out.expires_in = app.options().access_token_ttl;
  out.id_token = make_id_token(app, user, client_id, nonce, issuer);
  // Callers that do not need the family id may pass null.
  if (family_out) *family_out = family;
  return out;
}

RefreshOutcome refresh(App& app, const std::string& refresh_token, const std::string& client_id,
                       const std::string& issuer, TokenAnswer& out) {
  std::string user_id, nonce;
  // Reading the row and marking it used happen in one transaction, so that two requests with the
  // same token do not both rotate it.
  RefreshOutcome outcome = app.db().transaction([&] {
    auto row = app.db().query_one(
        "SELECT family_id, user_id, client_id, scope, nonce, expires_at, used_at, revoked"
        " FROM refresh_tokens WHERE token_hash = ?",
        hash(refresh_token));
    // A revoked token is answered like one that never existed. After reuse has ended a family, its
    // tokens therefore report unknown, not reused.
    if (!row || row->boolean(7)) return RefreshOutcome::unknown;
    std::string family = row->text(0);
    if (!row->is_null(6)) {
      // A rotated token came back: someone holds a copy. End the family.
      revoke_family(app, family);
      return RefreshOutcome::reused;
    }
    // Neither this refusal nor the next marks the token used, so one sent with the wrong client id
    // still works for the right client.
    if (row->int64(5) <= app.now()) return RefreshOutcome::expired;
    if (row->text(2) != client_id) return RefreshOutcome::wrong_client;
    user_id = row->text(1);
    // The nonce of the first sign-in is passed on to each successor and appears again in the new
    // ID token.
    nonce = row->text(4);
    std::string scope = row->text(3);
    app.db().execute("UPDATE refresh_tokens SET used_at = ? WHERE token_hash = ?", app.now(),
                     hash(refresh_token));
    out.refresh_token = new_refresh_token(app, user_id, client_id, scope, nonce, family);
    out.access_token = access_tokens::issue(app, user_id, client_id, scope, family);
    return RefreshOutcome::ok;
  });
  if (outcome != RefreshOutcome::ok) return outcome;
  // If the account is gone the result is unknown although out already holds tokens; callers must
  // read out only on ok.
  auto user = app.users().by_id(user_id);
  if (!user) return RefreshOutcome::unknown;
  out.expires_in = app.options().access_token_ttl;
  out.id_token = make_id_token(app, *user, client_id, nonce, issuer);
  return RefreshOutcome::ok;
}

// Also called from within refresh's transaction, so transactions must be able to nest.
void revoke_family(App& app, const std::string& family_id) {
  app.db().transaction([&] {
    app.db().execute("UPDATE refresh_tokens SET revoked = 1 WHERE family_id = ?", family_id);
    access_tokens::revoke_family(app, family_id);
  });
}

// A refresh token ends its whole family, access tokens included; anything else is tried as an
// access token.
bool revoke_token(App& app, const std::string& token) {
  std::string h = hash(token);
  if (auto row =
          app.db().query_one("SELECT family_id FROM refresh_tokens WHERE token_hash = ?", h)) {
    revoke_family(app, row->text(0));
    return true;
  }
  return access_tokens::revoke(app, token);
}

void revoke_user_sessions(App& app, const std::string& user_id) {
  app.db().transaction([&] {
    app.db().execute("UPDATE refresh_tokens SET revoked = 1 WHERE user_id = ?", user_id);
    access_tokens::revoke_user(app, user_id);
  });
  // Hooks run after the transaction, when the sessions are already revoked.
  for (auto& hook : app.hooks().sessions_revoked) hook(app, user_id);
}

}  // namespace workspace::oauth
