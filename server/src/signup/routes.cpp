// Personal sign-up and password reset: public JSON endpoints.

#include <array>
#include <iostream>

#include "app/app.h"
#include "http/json.h"
#include "oauth/rate_limit.h"
#include "oauth/tokens.h"
#include "signup/codes.h"
#include "signup/rules.h"

namespace workspace::signup {

namespace {

constexpr std::size_t kMinPassword = 8;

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
  app.send_mail({from, {recipient}, App::compose_text_message(from, recipient, subject, body)});
  if (app.options().seed == "demo") {
    std::cout << "workspace-server: " << (purpose == "signup" ? "sign-up" : "reset") << " code for "
              << address << " sent to " << recipient << ": " << code << std::endl;
  }
}

struct Limits {
  // Codes sent per address, and wrong codes are limited by the code itself.
  FailureLimiter sends{5, 10 * 60};
};

void domains(App& app, httplib::Response& res) {
  Json list = Json::array();
  for (const Domain& d : app.users().signup_domains()) list.push_back(d.name);
  send_json(res, Json{{"domains", list}});
}

void available(App& app, const httplib::Request& req, httplib::Response& res) {
  auto body = read_json_object(req, res);
  if (!body) return;
  send_json(res, Json{{"reason", availability(app, json_string(*body, "address"))}});
}

void begin(App& app, Limits& limits, const httplib::Request& req, httplib::Response& res) {
  auto body = read_json_object(req, res);
  if (!body) return;
  std::string address = normalize_address(json_string(*body, "address"));
  std::string recovery = normalize_address(json_string(*body, "recoveryEmail"));
  std::string reason = availability(app, address);
  if (reason == "taken") return send_error(res, 409, "That address is already taken.");
  if (reason == "reserved") return send_error(res, 409, "That address is reserved.");
  if (reason != "ok") return send_error(res, 400, "That address cannot be used for sign-up.");
  if (recovery.empty() || recovery == address) {
    return send_error(res, 400, "Give a valid current email address for the code.");
  }
  if (limits.sends.blocked(address, app.now())) {
    return send_error(res, 429, "Too many codes were sent for this address. Try again later.");
  }
  limits.sends.fail(address, app.now());
  std::string code = codes::create(app, "signup", address, recovery);
  send_code(app, "signup", address, recovery, code);
  send_json(res, Json::object());
}

void verify(App& app, const httplib::Request& req, httplib::Response& res) {
  auto body = read_json_object(req, res);
  if (!body) return;
  std::string address = normalize_address(json_string(*body, "address"));
  std::string code = json_string(*body, "code");
  std::string password = json_string(*body, "password");
  if (password.size() < kMinPassword) {
    return send_error(res, 400, "The password must have at least 8 characters.");
  }
  if (availability(app, address) != "ok") {
    return send_error(res, 409, "That address is no longer available.");
  }
  auto checked = codes::check(app, "signup", address, code);
  if (!checked.ok) return send_error(res, 400, "That code is incorrect or has expired.");
  auto domain = app.users().domain(domain_of(address));
  if (!domain) return send_error(res, 400, "That address cannot be used for sign-up.");
  try {
    app.create_user(domain->tenant_id, address, "", password, false, checked.recovery_email);
  } catch (const std::invalid_argument&) {
    return send_error(res, 409, "That address is no longer available.");
  }
  send_json(res, Json::object());
}

void reset_request(App& app, Limits& limits, const httplib::Request& req, httplib::Response& res) {
  auto body = read_json_object(req, res);
  if (!body) return;
  std::string address = normalize_address(json_string(*body, "address"));
  // The answer is the same whether or not the account exists.
  if (auto user = address.empty() ? std::nullopt : app.users().by_address(address)) {
    if (!user->recovery_email.empty() && !limits.sends.blocked("reset:" + user->id, app.now())) {
      limits.sends.fail("reset:" + user->id, app.now());
      std::string code = codes::create(app, "reset", user->email);
      send_code(app, "reset", user->email, user->recovery_email, code);
    }
  }
  send_json(res, Json::object());
}

void reset_verify(App& app, const httplib::Request& req, httplib::Response& res) {
  auto body = read_json_object(req, res);
  if (!body) return;
  std::string address = normalize_address(json_string(*body, "address"));
  std::string password = json_string(*body, "password");
  if (password.size() < kMinPassword) {
    return send_error(res, 400, "The password must have at least 8 characters.");
  }
  auto user = address.empty() ? std::nullopt : app.users().by_address(address);
  if (!user || !codes::check(app, "reset", user->email, json_string(*body, "code")).ok) {
    return send_error(res, 400, "That code is incorrect or has expired.");
  }
  app.users().set_password(user->id, password);
  oauth::revoke_user_sessions(app, user->id);
  send_json(res, Json::object());
}

RouteRegistrar routes({
    .name = "signup",
    .install =
        [](Router& router, App& app) {
          auto limits = std::make_shared<Limits>();
          router.Get("/signup/domains", [&app](const httplib::Request&, httplib::Response& res) {
            domains(app, res);
          });
          router.Post("/signup/available",
                      [&app](const httplib::Request& req, httplib::Response& res) {
                        available(app, req, res);
                      });
          router.Post("/signup/begin",
                      [&app, limits](const httplib::Request& req, httplib::Response& res) {
                        begin(app, *limits, req, res);
                      });
          router.Post("/signup/verify", [&app](const httplib::Request& req,
                                               httplib::Response& res) { verify(app, req, res); });
          router.Post("/reset/request",
                      [&app, limits](const httplib::Request& req, httplib::Response& res) {
                        reset_request(app, *limits, req, res);
                      });
          router.Post("/reset/verify", [&app](const httplib::Request& req, httplib::Response& res) {
            reset_verify(app, req, res);
          });
        },
    .order = 10,
});

}  // namespace

}  // namespace workspace::signup
