// OAuth 2.0 endpoints: authorization with posted credentials and PKCE,
// token exchange and rotation, revocation.

#include <chrono>
#include <limits>
#include <memory>
#include <thread>

#include "app/app.h"
#include "base/json.h"
#include "base/limits.h"
#include "oauth/rate_limit.h"
#include "oauth/tokens.h"
#include "oauth/totp.h"
#include "util/crypto.h"

namespace workspace::oauth {

namespace {

// Seconds from issue to expiry of an authorization code, which only has to survive the redirect
// back and one call to the token endpoint.
constexpr std::int64_t kCodeLifetime = 120;
// Shared by the three limiters and by the Retry-After header, so the wait a client is told matches
// the window in which its failures count.
constexpr std::int64_t kFailureWindow = limits::kSignInWindowSeconds;

const char* const kClients[] = {"web"};

bool known_client(const std::string& id) {
  for (const char* c : kClients) {
    if (id == c) return true;
  }
  return false;
}

// Merges query and form body into one set of parameters. A name that is already present keeps its
// value, so the query wins over the body, and a body of a=1&a=2 adds only a=1. A body with another
// content type is ignored.
httplib::Params form_params(const httplib::Request& req) {
  httplib::Params params = req.params;
  if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0) {
    httplib::Params body;
    httplib::detail::parse_query_text(req.body, body);
    for (auto& [k, v] : body) {
      if (!params.count(k)) params.emplace(k, v);
    }
  }
  return params;
}

// A missing parameter and an empty one look the same to callers, which test for empty().
std::string param(const httplib::Params& p, const char* name) {
  auto it = p.find(name);
  return it == p.end() ? std::string() : it->second;
}

// The first two fields are the OAuth error format; "detail" repeats the description under a third
// name.
void oauth_error(httplib::Response& res, int status, const std::string& error,
                 const std::string& description) {
  send_json(res, status,
            Json{{"error", error}, {"error_description", description}, {"detail", description}});
}

// The redirect URIs a client may use: the callback on the configured public
// URL, or on an origin this server really listens on (the connection's own
// address and port, and "localhost" for a loopback address). The Host header
// is the client's word and decides nothing here.
bool allowed_redirect(App& app, const httplib::Request& req, const std::string& uri) {
  const std::string path = "/auth/callback";
  // With a public URL configured this exact string comparison is the whole test, and the listening
  // addresses below are not considered.
  if (!app.options().public_url.empty()) return uri == app.options().public_url + path;
  // The scheme follows from the port the connection came in on: it is https only if that is the
  // port of the https listener.
  bool tls = !app.options().https_listen.empty() &&
             split_listen(app.options().https_listen)->second == req.local_port;
  std::string scheme = tls ? "https://" : "http://";
  std::string port = ":" + std::to_string(req.local_port);
  const std::string& local = req.local_addr;
  bool v6 = local.find(':') != std::string::npos;
  std::vector<std::string> hosts = {v6 ? "[" + local + "]" : local};
  if (local == "127.0.0.1" || local == "::1") hosts.push_back("localhost");
  for (const auto& host : hosts)
    if (uri == scheme + host + port + path) return true;
  return false;
}

// The length and the alphabet are those RFC 7636 sets for a code verifier. The cast matters
// because isalnum is undefined for a negative char, which a byte above 127 can be.
bool is_pkce_verifier(const std::string& v) {
  if (v.size() < 43 || v.size() > 128) return false;
  for (char c : v) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' ||
          c == '~')) {
      return false;
    }
  }
  return true;
}

// Appends to a query the URI may already have: "/cb" becomes "/cb?code=x", and "/cb?a=1" becomes
// "/cb?a=1&code=x". The query must already be percent-encoded.
std::string with_query(const std::string& uri, const std::string& query) {
  return uri + (uri.find('?') == std::string::npos ? "?" : "&") + query;
}

// Failure counts behind the sign-in endpoint, held in memory and so gone after a restart. The
// accounts limiter has the largest int as its limit because only its count is used: it sets the
// delay and does not lock anyone out, so failures from one address cannot shut the owner out from
// another.
struct Limits {
  // Per account (a user's id, whichever address was typed): slows attempts.
  FailureLimiter accounts{std::numeric_limits<int>::max(), kFailureWindow};
  // Per account and client address: locks that address out of the account.
  FailureLimiter pairs{limits::kSignInMaxFailuresPerAccountAndAddress, kFailureWindow};
  // Per client address: locks it out of every account.
  FailureLimiter clients{limits::kSignInMaxFailuresPerAddress, kFailureWindow};
};

// The wait before an attempt on an account with `failures` recent failures.
std::chrono::milliseconds sign_in_delay(int failures) {
  // The delay doubles with each failure from the free allowance on: exactly at the allowance over
  // is 0 and the wait is the base delay, three failures later it is eight times that. Capping the
  // exponent at 16 keeps the shift defined and the product bounded before the maximum delay is
  // applied.
  int over = failures - limits::kSignInFreeFailuresPerAccount;
  if (over < 0) return std::chrono::milliseconds(0);
  auto delay = limits::kSignInBaseDelay * (1LL << std::min(over, 16));
  return std::min<std::chrono::milliseconds>(delay, limits::kSignInMaxDelay);
}

// Checks the password of an unknown account too, so timing does not tell
// which addresses exist.
bool check_credentials(App& app, const std::optional<User>& user, const std::string& password) {
  // Hashed once, on the first call, and reused afterwards. The result of verifying against it is
  // thrown away; only the time it takes matters.
  static const std::string dummy = crypto::hash_password("not a real password");
  if (!user) {
    crypto::verify_password(dummy, password);
    return false;
  }
  return app.users().check_password(user->id, password);
}

enum class SecondFactor { ok, missing, wrong };

// An account without a TOTP secret passes at once. Six digits are treated as a one-time code, and
// anything else that is not empty as a recovery code, so a failed one-time code is not tried as a
// recovery code.
SecondFactor check_second_factor(App& app, const User& user, const std::string& otp) {
  auto secret = app.users().totp_secret(user.id);
  if (!secret) return SecondFactor::ok;
  if (otp.empty()) return SecondFactor::missing;
  bool six_digits = otp.size() == 6 && std::all_of(otp.begin(), otp.end(),
                                                   [](char c) { return c >= '0' && c <= '9'; });
  if (six_digits) {
    auto step = totp::match(*secret, otp, app.now());
    if (!step) return SecondFactor::wrong;
    // Each code is accepted once.
    int changed =
        app.db().execute("UPDATE users SET totp_last_step = ? WHERE id = ? AND totp_last_step < ?",
                         *step, user.id, *step);
    return changed == 1 ? SecondFactor::ok : SecondFactor::wrong;
  }
  return app.users().consume_recovery_code(user.id, otp) ? SecondFactor::ok : SecondFactor::wrong;
}

// Signs a user in and answers with a redirect that carries a fresh authorization code. The order
// matters: client and redirect URI first, then the request parameters, then the limits, and only
// then the password and the second factor.
void authorize(App& app, Limits& limits, const httplib::Request& req, httplib::Response& res) {
  auto p = form_params(req);
  std::string client_id = param(p, "client_id");
  std::string redirect_uri = param(p, "redirect_uri");
  if (!known_client(client_id)) {
    return oauth_error(res, 400, "invalid_client", "The client is not known to this server.");
  }
  if (!allowed_redirect(app, req, redirect_uri)) {
    return oauth_error(res, 400, "invalid_request",
                       "The redirect URI is not registered for this client.");
  }
  std::string state = param(p, "state");
  // Usable only after the redirect URI has been accepted. The two errors above are answered
  // directly, since redirecting to an unchecked URI would send the browser wherever the request
  // says. The state is returned so the client can match the answer to its request.
  auto redirect_error = [&](const std::string& error) {
    std::string q = "error=" + httplib::detail::encode_query_param(error);
    if (!state.empty()) q += "&state=" + httplib::detail::encode_query_param(state);
    res.set_redirect(with_query(redirect_uri, q), 302);
  };
  if (param(p, "response_type") != "code") return redirect_error("unsupported_response_type");
  std::string challenge = param(p, "code_challenge");
  // A SHA-256 digest has 32 bytes, which is 43 characters in base64url without padding; no other
  // length could match a verifier later.
  if (param(p, "code_challenge_method") != "S256" || challenge.size() != 43) {
    return redirect_error("invalid_request");
  }

  std::string username = normalize_address(param(p, "username"));
  std::string password = param(p, "password");
  std::string otp = param(p, "otp");
  // Trims blanks around the code. For input of blanks only, the first erase empties the string;
  // the second then finds npos, and npos + 1 wraps to 0, which is still a valid position. The
  // result counts as a missing code.
  otp.erase(0, otp.find_first_not_of(" \t"));
  otp.erase(otp.find_last_not_of(" \t") + 1);
  std::optional<User> user;
  if (!username.empty()) user = app.users().by_address(username);
  // Aliases of one account share its count.
  std::string account_key = "acct:" + (user ? user->id : username);
  std::string client_key = "addr:" + req.remote_addr;
  std::string pair_key = account_key + "|" + client_key;
  // Checked before the password is hashed, so a locked-out address costs little, and even the
  // right password is refused until old failures leave the window.
  if (limits.pairs.blocked(pair_key, app.now()) || limits.clients.blocked(client_key, app.now())) {
    res.set_header("Retry-After", std::to_string(kFailureWindow));
    return oauth_error(res, 429, "slow_down",
                       "Too many sign-in attempts. Wait and try again later.");
  }
  // The wait comes before the password check and so applies to right and wrong passwords alike. It
  // holds the thread that handles this request.
  if (auto delay = sign_in_delay(limits.accounts.count(account_key, app.now())); delay.count())
    std::this_thread::sleep_for(delay);
  // One failure counts three times: for the account, for the account from this address, and for
  // the address.
  auto fail = [&] {
    limits.accounts.fail(account_key, app.now());
    limits.pairs.fail(pair_key, app.now());
    limits.clients.fail(client_key, app.now());
  };

  // An unknown account also ends here, with the same message as a wrong password. This is what
  // allows *user to be dereferenced below.
  if (!check_credentials(app, user, password)) {
    fail();
    return oauth_error(res, 401, "access_denied", "The email address or password is incorrect.");
  }
  switch (check_second_factor(app, *user, otp)) {
    // The password was right, so this is not counted as a failure, but the earlier failures are
    // not cleared either.
    case SecondFactor::missing:
      return oauth_error(res, 401, "second_factor_required",
                         "This account needs a second factor: enter the one-time code (OTP) from "
                         "your authenticator app or a recovery code.");
    case SecondFactor::wrong:
      fail();
      return oauth_error(res, 401, "invalid_otp",
                         "The one-time code (OTP) for the second factor is not right.");
    case SecondFactor::ok:
      break;
  }
  // Success resets the account and the pair but not the address: signing in to one account must
  // not wipe out the failures an address collected on others.
  limits.accounts.clear(account_key);
  limits.pairs.clear(pair_key);

  // Only the hash is stored; the code itself exists just in the redirect. The row also keeps what
  // exchange_code compares later: client, redirect URI and challenge.
  std::string code = crypto::random_token();
  app.db().execute(
      "INSERT INTO oauth_codes (code_hash, user_id, client_id, redirect_uri, code_challenge, scope,"
      " nonce, expires_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
      crypto::sha256_hex(code), user->id, client_id, redirect_uri, challenge,
      param(p, "scope").empty() ? std::string("openid email profile") : param(p, "scope"),
      param(p, "nonce"), app.now() + kCodeLifetime);
  std::string q = "code=" + httplib::detail::encode_query_param(code);
  if (!state.empty()) q += "&state=" + httplib::detail::encode_query_param(state);
  res.set_header("Cache-Control", "no-store");
  res.set_redirect(with_query(redirect_uri, q), 302);
}

void send_tokens(httplib::Response& res, const TokenAnswer& t) {
  send_json(res, Json{{"access_token", t.access_token},
                      {"token_type", "Bearer"},
                      {"refresh_token", t.refresh_token},
                      {"expires_in", t.expires_in},
                      {"id_token", t.id_token}});
}

// Trades an authorization code for tokens. Columns are read by their position in the SELECT, so
// changing that list means changing the indexes below.
void exchange_code(App& app, const httplib::Params& p, const httplib::Request& req,
                   httplib::Response& res) {
  std::string code = param(p, "code");
  std::string verifier = param(p, "code_verifier");
  std::string code_hash = crypto::sha256_hex(code);
  auto row = app.db().query_one(
      "SELECT user_id, client_id, redirect_uri, code_challenge, scope, nonce, expires_at, used,"
      " family_id FROM oauth_codes WHERE code_hash = ?",
      code_hash);
  auto invalid = [&](const std::string& why) { oauth_error(res, 400, "invalid_grant", why); };
  if (!row) return invalid("The authorization code is not valid.");
  // Tested before expiry and client, so a replay ends the session whatever else is wrong with the
  // request. The family is null when the first use failed one of the later checks and produced no
  // tokens.
  if (row->boolean(7)) {
    // Replayed code: the tokens it produced can no longer be trusted.
    if (!row->is_null(8)) revoke_family(app, row->text(8));
    return invalid("The authorization code was already used.");
  }
  // Claim the code first so that a concurrent replay cannot win too.
  if (app.db().execute("UPDATE oauth_codes SET used = 1 WHERE code_hash = ? AND used = 0",
                       code_hash) != 1) {
    return invalid("The authorization code was already used.");
  }
  // The code is spent from here on: a wrong client, redirect URI or verifier leaves it used, and
  // the user has to authorize again. That gives a stolen code a single guess.
  if (row->int64(6) <= app.now()) return invalid("The authorization code has expired.");
  if (row->text(1) != param(p, "client_id")) {
    return invalid("The authorization code was issued to another client.");
  }
  if (row->text(2) != param(p, "redirect_uri")) {
    return invalid("The redirect URI does not match the authorization request.");
  }
  // The challenge was stored at authorization, so only whoever holds the verifier behind it can
  // finish.
  std::string computed = crypto::base64url_encode(crypto::sha256(verifier));
  if (!is_pkce_verifier(verifier) || !crypto::constant_time_equal(computed, row->text(3))) {
    return invalid("The code verifier does not match the code challenge.");
  }
  auto user = app.users().by_id(row->text(0));
  if (!user) return invalid("The account no longer exists.");
  std::string family;
  TokenAnswer t = issue_new_family(app, *user, row->text(1), row->text(4), row->text(5),
                                   app.public_base_url(req), &family);
  // Links the code to its session, which is how the replay branch above finds the tokens to
  // revoke.
  app.db().execute("UPDATE oauth_codes SET family_id = ? WHERE code_hash = ?", family, code_hash);
  send_tokens(res, t);
}

void token(App& app, const httplib::Request& req, httplib::Response& res) {
  auto p = form_params(req);
  std::string grant = param(p, "grant_type");
  if (!known_client(param(p, "client_id"))) {
    return oauth_error(res, 401, "invalid_client", "The client is not known to this server.");
  }
  if (grant == "authorization_code") return exchange_code(app, p, req, res);
  if (grant == "refresh_token") {
    TokenAnswer t;
    // Each outcome returns, so the last line is reached only for another grant type. The tokens in
    // t are meaningful only for ok.
    switch (refresh(app, param(p, "refresh_token"), param(p, "client_id"), app.public_base_url(req),
                    t)) {
      case RefreshOutcome::ok:
        return send_tokens(res, t);
      case RefreshOutcome::reused:
        return oauth_error(res, 400, "invalid_grant",
                           "The refresh token was already used; the session has been ended.");
      case RefreshOutcome::expired:
        return oauth_error(res, 400, "invalid_grant", "The refresh token has expired.");
      case RefreshOutcome::wrong_client:
        return oauth_error(res, 400, "invalid_grant",
                           "The refresh token was issued to another client.");
      case RefreshOutcome::unknown:
        return oauth_error(res, 400, "invalid_grant", "The refresh token is not valid.");
    }
  }
  oauth_error(res, 400, "unsupported_grant_type", "That grant type is not supported.");
}

void revoke(App& app, const httplib::Request& req, httplib::Response& res) {
  auto p = form_params(req);
  std::string t = param(p, "token");
  // A request without a token changes nothing and still gets the empty success answer.
  if (!t.empty()) revoke_token(app, t);
  // RFC 7009: unknown tokens are answered like known ones.
  send_json(res, Json::object());
}

RouteRegistrar routes({
    .name = "oauth",
    .install =
        [](Router& router, App& app) {
          // One instance for all sign-in requests, kept alive by the handler that captures it.
          // Creating it per request would make the counts start at zero each time.
          auto limits = std::make_shared<Limits>();
          router.Post("/oauth/authorize",
                      [&app, limits](const httplib::Request& req, httplib::Response& res) {
                        authorize(app, *limits, req, res);
                      });
          router.Post("/oauth/token", [&app](const httplib::Request& req, httplib::Response& res) {
            token(app, req, res);
          });
          router.Post("/oauth/revoke", [&app](const httplib::Request& req, httplib::Response& res) {
            revoke(app, req, res);
          });
          // Ends the sessions of a user who is being deleted, so their tokens do not outlive the
          // account.
          app.hooks().user_deleting.push_back(
              [](App& a, const User& u) { revoke_user_sessions(a, u.id); });
        },
    .order = 10,
});

}  // namespace

}  // namespace workspace::oauth
