// Personal sign-up and password reset: public JSON endpoints.

#include <array>
#include <iostream>

#include "app/app.h"
#include "base/json.h"
#include "base/limits.h"
#include "delivery/outgoing.h"
#include "http/endpoint.h"
#include "mime/build.h"
#include "oauth/rate_limit.h"
#include "oauth/tokens.h"
#include "signup/codes.h"
#include "signup/rules.h"

namespace workspace::signup {

namespace {

// Shared by verify and reset_verify, so both ways of setting a password ask for the same minimum.
constexpr std::size_t kMinPassword = 8;

// Mails a code to `recipient`, while `address` is the account it is for. A purpose other than
// "signup" gets the reset text. The ten minutes in both texts repeat codes::kLifetime (10 * 60
// seconds), so change them together.
void send_code(App& app, const std::string& purpose, const std::string& address,
               const std::string& recipient, const std::string& code) {
  std::string from = "no-reply@" + domain_of(address);
  std::string subject, body;
  if (purpose == "signup") {
    subject = "Your kiv verification code: " + code;
    body = "Your verification code for " + address + " is " + code +
           ".\n\nIt expires in 10 minutes. If you did not ask for it, ignore this message.\n";
  } else {
    subject = "Your kiv password reset code: " + code;
    body = "Your password reset code for " + address + " is " + code +
           ".\n\nIt expires in 10 minutes. If you did not ask for it, ignore this message; your "
           "password stays unchanged.\n";
  }
  mime::OutgoingMessage message;
  message.from = {"", from};
  message.to = {{"", recipient}};
  message.subject = subject;
  message.text = body;
  message.date = app.now();
  // Marks the mail as machine-made, so that auto-responders can leave it unanswered.
  message.extra_headers = {{"Auto-Submitted", "auto-generated"}};
  delivery::send_outgoing(
      app, {delivery::Origin::account_code, from, {recipient}, mime::build_message(message)});
  if (app.options().seed == "demo") {
    std::cout << "workspace-server: " << (purpose == "signup" ? "sign-up" : "reset") << " code for "
              << address << " sent to " << recipient << ": " << code << std::endl;
  }
}

// One instance serves all the limited endpoints. For the three send limiters, fail() counts a code
// that is about to be mailed, not an error.
struct Limits {
  // Codes mailed per target address, per recovery address and per client
  // address; wrong codes are limited by the code itself and per client address.
  FailureLimiter sends{limits::kCodeSendsPerAddress, limits::kCodeSendWindowSeconds};
  FailureLimiter recovery_sends{limits::kCodeSendsPerRecoveryAddress,
                                limits::kCodeSendWindowSeconds};
  FailureLimiter client_sends{limits::kCodeSendsPerClientAddress, limits::kCodeSendWindowSeconds};
  FailureLimiter wrong_codes{limits::kResetMaxFailuresPerAddress, limits::kSignInWindowSeconds};
};

std::string client_key(const http::JsonCall& call) { return "addr:" + call.request.remote_addr; }

Json domains(http::JsonCall& call) {
  Json list = Json::array();
  for (const Domain& d : call.app.users().signup_domains()) list.push_back(d.name);
  return Json{{"domains", list}};
}

// Reports the reason as data, so a taken or invalid address is a normal reply here, whereas begin
// turns the same reasons into errors.
Json available(http::JsonCall& call) {
  return Json{{"reason", availability(call.app, json_string(call.body, "address"))}};
}

// First step of sign-up: checks the address, mails a code to the recovery address and creates no
// user yet. verify finishes the work.
Json begin(Limits& limits, http::JsonCall& call) {
  App& app = call.app;
  std::string address = normalize_address(json_string(call.body, "address"));
  std::string recovery = normalize_address(json_string(call.body, "recoveryEmail"));
  std::string reason = availability(app, address);
  if (reason == "taken") throw http::HttpError(409, "That address is already taken.");
  if (reason == "reserved") throw http::HttpError(409, "That address is reserved.");
  if (reason != "ok") throw http::HttpError(400, "That address cannot be used for sign-up.");
  // The new mailbox does not exist yet, so a code sent to it could not be read.
  if (recovery.empty() || recovery == address) {
    throw http::HttpError(400, "Give a valid current email address for the code.");
  }
  std::string client = client_key(call);
  // All three limits are checked before any is counted, so a refused request uses up none of them.
  if (limits.sends.blocked(address, app.now()) ||
      limits.recovery_sends.blocked(recovery, app.now()) ||
      limits.client_sends.blocked(client, app.now())) {
    throw http::HttpError(429, "Too many codes were sent. Try again later.");
  }
  // Counted before the code is made and mailed, so an attempt that fails later still counts.
  limits.sends.fail(address, app.now());
  limits.recovery_sends.fail(recovery, app.now());
  limits.client_sends.fail(client, app.now());
  // The recovery address is stored with the code, and verify takes it from there instead of from
  // the second request.
  std::string code = codes::create(app, "signup", address, recovery);
  send_code(app, "signup", address, recovery, code);
  return Json::object();
}

// Second step of sign-up. The password and the address are checked before the code, because a
// matching code is consumed and a correctable mistake should not cost the user a new one.
Json verify(http::JsonCall& call) {
  App& app = call.app;
  std::string address = normalize_address(json_string(call.body, "address"));
  std::string code = json_string(call.body, "code");
  std::string password = json_string(call.body, "password");
  if (password.size() < kMinPassword) {
    throw http::HttpError(400, "The password must have at least 8 characters.");
  }
  // Asked again because the address may have been taken, or the domain changed, since begin ran.
  if (availability(app, address) != "ok") {
    throw http::HttpError(409, "That address is no longer available.");
  }
  auto checked = codes::check(app, "signup", address, code);
  if (!checked.ok) throw http::HttpError(400, "That code is incorrect or has expired.");
  auto domain = app.users().domain(domain_of(address));
  if (!domain) throw http::HttpError(400, "That address cannot be used for sign-up.");
  try {
    // The recovery address saved is the one the code was mailed to, so the user has shown that
    // they can read it.
    app.create_user(domain->tenant_id, address, "", password, false, checked.recovery_email);
  } catch (const std::invalid_argument&) {
    // Covers an address taken between the check above and the insert. The code is spent by then,
    // so the user has to start again from begin.
    throw http::HttpError(409, "That address is no longer available.");
  }
  return Json::object();
}

// A blocked client, an unknown address, an account without a recovery address and a sent code all
// get the same empty object.
Json reset_request(Limits& limits, http::JsonCall& call) {
  App& app = call.app;
  std::string address = normalize_address(json_string(call.body, "address"));
  std::string client = client_key(call);
  // The answer is the same whether or not the account exists.
  if (limits.client_sends.blocked(client, app.now())) return Json::object();
  if (auto user = address.empty() ? std::nullopt : app.users().by_address(address)) {
    // Keyed by user id, so every address that leads to the account shares one allowance. The
    // "reset:" prefix keeps these keys apart from the sign-up addresses counted in the same
    // limiter.
    if (!user->recovery_email.empty() && !limits.sends.blocked("reset:" + user->id, app.now())) {
      limits.sends.fail("reset:" + user->id, app.now());
      limits.client_sends.fail(client, app.now());
      // Stored under user->email rather than the address typed. reset_verify looks it up the same
      // way, so the two requests may name the account differently.
      std::string code = codes::create(app, "reset", user->email);
      send_code(app, "reset", user->email, user->recovery_email, code);
    }
  }
  return Json::object();
}

// Sets a new password when the code matches. It needs no earlier sign-in, so the code is the only
// proof asked for.
Json reset_verify(Limits& limits, http::JsonCall& call) {
  App& app = call.app;
  std::string address = normalize_address(json_string(call.body, "address"));
  std::string password = json_string(call.body, "password");
  if (password.size() < kMinPassword) {
    throw http::HttpError(400, "The password must have at least 8 characters.");
  }
  std::string client = client_key(call);
  // Comes before the code is looked at, so a blocked client can neither test a code nor use up the
  // attempts of the account's owner.
  if (limits.wrong_codes.blocked(client, app.now())) {
    // Names the whole window, in seconds, not the time that is left of it.
    call.response.set_header("Retry-After", std::to_string(limits::kSignInWindowSeconds));
    throw http::HttpError(429, "Too many wrong codes. Wait and try again later.");
  }
  auto user = address.empty() ? std::nullopt : app.users().by_address(address);
  // Without a user, codes::check is not called, yet the miss is counted and answered exactly like
  // a wrong code.
  if (!user || !codes::check(app, "reset", user->email, json_string(call.body, "code")).ok) {
    limits.wrong_codes.fail(client, app.now());
    throw http::HttpError(400, "That code is incorrect or has expired.");
  }
  // The password changes before the sessions are revoked. The other way round, the old password
  // could open a new session in between.
  app.users().set_password(user->id, password);
  oauth::revoke_user_sessions(app, user->id);
  return Json::object();
}

RouteRegistrar routes({
    .name = "signup",
    .install =
        [](Router& router, App& app) {
          // The handlers outlive this function, so each limited one holds a share of the same
          // Limits.
          auto limits = std::make_shared<Limits>();
          auto anyone = [&app](http::JsonEndpoint fn) {
            return http::json_endpoint(app, http::Caller::anyone, std::move(fn));
          };
          // Adapts a handler that takes Limits to the one-argument form that json_endpoint gets.
          auto limited = [limits](Json (*fn)(Limits&, http::JsonCall&)) {
            return [limits, fn](http::JsonCall& call) { return fn(*limits, call); };
          };
          router.Get("/signup/domains", anyone(domains));
          router.Post("/signup/available", anyone(available));
          router.Post("/signup/begin", anyone(limited(begin)));
          router.Post("/signup/verify", anyone(verify));
          router.Post("/reset/request", anyone(limited(reset_request)));
          router.Post("/reset/verify", anyone(limited(reset_verify)));
        },
    .order = 10,
});

}  // namespace

}  // namespace workspace::signup
