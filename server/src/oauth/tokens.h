#pragma once

// Issuing, rotating and revoking OAuth tokens. Only hashes of tokens and
// codes are stored.

#include <optional>
#include <string>

#include "app/app.h"

namespace workspace::oauth {

struct TokenAnswer {
  std::string access_token;
  std::string refresh_token;
  std::int64_t expires_in = 0;
  std::string id_token;
};

// Starts a new token family for the user.
TokenAnswer issue_new_family(App& app, const User& user, const std::string& client_id,
                             const std::string& scope, const std::string& nonce,
                             const std::string& issuer, std::string* family_out = nullptr);

enum class RefreshOutcome { ok, unknown, reused, expired, wrong_client };
// Rotates a refresh token. Reuse of a rotated token revokes its family.
RefreshOutcome refresh(App& app, const std::string& refresh_token, const std::string& client_id,
                       const std::string& issuer, TokenAnswer& out);

// Revokes the family of a refresh token, or one access token. False when the
// token is unknown.
bool revoke_token(App& app, const std::string& token);
void revoke_family(App& app, const std::string& family_id);
// Ends every session of a user (password change).
void revoke_user_sessions(App& app, const std::string& user_id);

// The signed ID token (JWT, EdDSA over a per-data-folder Ed25519 key).
std::string make_id_token(App& app, const User& user, const std::string& client_id,
                          const std::string& nonce, const std::string& issuer);

constexpr std::int64_t kRefreshTokenLifetime = 30 * 24 * 3600;

}  // namespace workspace::oauth
