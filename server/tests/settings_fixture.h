#pragma once

// A server started inside the test on a loopback port, with one tenant
// ("kiv.test": alice, bob, the administrator carol) and a user of another
// tenant (eve@other.test), each with an access token; plus helpers to call
// the JSON endpoints and JMAP over HTTP and to deliver mail.

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/server.h"
#include "delivery/deliver.h"
#include "mail/service.h"
#include "util/crypto.h"

namespace workspace::testing {

class SettingsFixture : public ::testing::Test {
 protected:
  using Json = nlohmann::json;
  struct Account {
    std::string id;
    std::string email;
    std::string token;
  };

  void SetUp() override {
    data_ = std::filesystem::temp_directory_path() / ("settings-" + crypto::random_id(8));
    clock_ = std::make_shared<Clock>();
    start();
    auto tenant = app().users().create_tenant("Kiv");
    app().users().add_domain({"kiv.test", tenant.id, true, false, ""});
    auto other = app().users().create_tenant("Other");
    app().users().add_domain({"other.test", other.id, true, false, ""});
    alice_ = make_user(tenant.id, "alice@kiv.test", false);
    bob_ = make_user(tenant.id, "bob@kiv.test", false);
    carol_ = make_user(tenant.id, "carol@kiv.test", true);
    eve_ = make_user(other.id, "eve@other.test", false);
  }

  void TearDown() override {
    server_.reset();
    std::filesystem::remove_all(data_);
  }

  void start() {
    ServerOptions options;
    options.http_listen = "127.0.0.1:0";
    options.data_dir = data_.string();
    server_ = std::make_unique<WorkspaceServer>(options, clock_);
    server_->start();
  }
  void restart() {
    server_.reset();
    start();
  }

  App& app() { return server_->app(); }
  mail::MailStore& store() { return mail::service(app()).store(); }

  Account make_user(const std::string& tenant, const std::string& email, bool admin) {
    User user = app().create_user(tenant, email, "", "correct horse battery", admin);
    store().ensure_account(user.id);
    std::string token = crypto::random_token();
    app().db().execute(
        "INSERT INTO access_tokens (token_hash, family_id, user_id, client_id, scope, expires_at)"
        " VALUES (?, ?, ?, 'web', 'openid email profile', ?)",
        crypto::sha256_hex(token), crypto::random_id(8), user.id, app().now() + 86400 * 365);
    return {user.id, email, token};
  }

  httplib::Client client() { return httplib::Client("127.0.0.1", server_->http_port()); }
  httplib::Headers auth(const Account& as) { return {{"Authorization", "Bearer " + as.token}}; }

  // Status and parsed body (null when the body is not JSON).
  std::pair<int, Json> call(const Account& as, const std::string& method, const std::string& path,
                            const Json& body = nullptr) {
    auto c = client();
    httplib::Result res = method == "GET"   ? c.Get(path, auth(as))
                          : method == "PUT" ? c.Put(path, auth(as), body.dump(), "application/json")
                                            : c.Post(path, auth(as), body.dump(), "application/json");
    if (!res) return {0, nullptr};
    return {res->status, Json::parse(res->body, nullptr, false)};
  }

  // One JMAP method call; returns the method response [name, args, id].
  Json jmap(const Account& as, const std::string& method, const Json& args) {
    Json request{{"using",
                  {"urn:ietf:params:jmap:core", "urn:ietf:params:jmap:mail",
                   "urn:ietf:params:jmap:submission"}},
                 {"methodCalls", {{method, args, "c0"}}}};
    auto [status, body] = call(as, "POST", "/jmap/api", request);
    EXPECT_EQ(status, 200) << body.dump();
    if (!body.is_object() || !body.contains("methodResponses")) return Json::array();
    return body["methodResponses"][0];
  }

  std::string box(const Account& a, const std::string& role) {
    return *store().mailbox_by_role(a.id, role);
  }

  static std::string message(const std::string& from, const std::string& to,
                              const std::string& subject, const std::string& extra = "") {
    return "From: " + from + "\r\nTo: " + to + "\r\nSubject: " + subject + "\r\nMessage-ID: <" +
           crypto::random_id(12) + "@example.org>\r\n" + extra +
           "Content-Type: text/plain; charset=utf-8\r\n\r\nHello.\r\n";
  }

  // Delivers through the full pipeline; returns the new e-mail's id in the
  // recipient's account ("" when nothing was filed).
  std::string deliver(const Account& to, const std::string& mail_from, const std::string& raw) {
    auto user = app().users().by_id(to.id);
    auto id = delivery::deliver_to_user(app(), *user, mail_from, raw);
    return id.value_or("");
  }

  // Ids of the account's e-mails in a folder.
  std::vector<std::string> in_folder(const Account& a, const std::string& mailbox_id) {
    mail::EmailQuery q;
    q.in_mailbox = mailbox_id;
    return store().query(a.id, q).ids;
  }

  std::vector<std::string> outbox_files() {
    std::vector<std::string> texts;
    if (!std::filesystem::exists(data_ / "outbox")) return texts;
    for (const auto& entry : std::filesystem::directory_iterator(data_ / "outbox")) {
      if (entry.path().extension() != ".eml") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      texts.push_back(text.str());
    }
    return texts;
  }

  std::filesystem::path data_;
  std::shared_ptr<Clock> clock_;
  std::unique_ptr<WorkspaceServer> server_;
  Account alice_, bob_, carol_, eve_;
};

}  // namespace workspace::testing
