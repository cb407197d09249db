#pragma once

// Fixtures of tests that talk to a server started inside the test.
// JmapFixture: JMAP over real HTTP for test fixtures: tokens, a client, whole
// requests and one-call requests, and blob uploads. A fixture derives from
// JmapFixture, owns its TestServer (started the way it needs) and hands it
// over through server().
// ServerFixture: a server on a moving clock in a data folder that outlives a
// restart, with the tenant "Kiv" (domain kiv.test), users made with access
// tokens, and the mail store at hand.

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "mail/service.h"
#include "main/server.h"
#include "oauth/tokens.h"
#include "test_server.h"
#include "util/crypto.h"

namespace workspace::testing {

// A list of the given values. A braced list of one Json copies that value
// instead of making an array of it, so tests build one-element lists here.
template <class... T>
nlohmann::json list(T&&... items) {
  return nlohmann::json::array({nlohmann::json(std::forward<T>(items))...});
}

class JmapFixture : public ::testing::Test {
 protected:
  using Json = nlohmann::json;

  // `capabilities`: the "using" of every request that names none.
  explicit JmapFixture(Json capabilities) : using_(std::move(capabilities)) {}

  virtual TestServer& server() = 0;

  std::string token(const User& u) {
    return oauth::issue_new_family(server().app(), u, "web", "openid email profile", "",
                                   server().base())
        .access_token;
  }
  httplib::Client client(const std::string& tok) {
    httplib::Client c("127.0.0.1", server().port());
    c.set_bearer_token_auth(tok);
    c.set_read_timeout(30);
    return c;
  }
  // The whole answer of a request with these method calls.
  Json call(const std::string& tok, const Json& calls) { return call(tok, calls, using_); }
  Json call(const std::string& tok, const Json& calls, const Json& capabilities) {
    auto c = client(tok);
    auto r = c.Post("/jmap/api", Json{{"using", capabilities}, {"methodCalls", calls}}.dump(),
                    "application/json");
    EXPECT_TRUE(r);
    if (!r) return Json();
    EXPECT_EQ(r->status, 200) << r->body;
    return Json::parse(r->body);
  }
  // The response of a request with one call: [name, arguments].
  std::pair<std::string, Json> one(const std::string& tok, const std::string& name,
                                   const Json& args) {
    return one(tok, name, args, using_);
  }
  std::pair<std::string, Json> one(const std::string& tok, const std::string& name,
                                   const Json& args, const Json& capabilities) {
    Json res = call(tok, Json::array({Json::array({name, args, "x"})}), capabilities);
    const Json& r = res["methodResponses"][0];
    if (!r.is_array() || r.size() < 2) return {"", Json()};
    return {r[0].get<std::string>(), r[1]};
  }
  // Uploads bytes as a blob of the account; its id, or "" (and a failure).
  std::string upload(const std::string& tok, const std::string& account, const std::string& bytes,
                     const std::string& type = "application/octet-stream") {
    auto c = client(tok);
    auto r = c.Post(("/jmap/upload/" + account).c_str(), bytes, type.c_str());
    EXPECT_TRUE(r && r->status == 201) << (r ? r->body : "no answer");
    return r && r->status == 201 ? Json::parse(r->body)["blobId"].get<std::string>() : "";
  }

 private:
  Json using_;
};

class ServerFixture : public ::testing::Test {
 protected:
  using Json = nlohmann::json;
  struct Account {
    std::string id;
    std::string email;
    std::string token;
  };

  // `tag` names the data folder, for finding what a failed test left behind.
  explicit ServerFixture(std::string tag) : tag_(std::move(tag)) {}

  void SetUp() override {
    data_ = std::filesystem::temp_directory_path() / (tag_ + "-" + crypto::random_id(8));
    clock_ = std::make_shared<Clock>();
    start();
    kiv_ = app().users().create_tenant("Kiv").id;
    app().users().add_domain({"kiv.test", kiv_, true, false, ""});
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
  // Stops the server and starts another on the same data folder and clock.
  void restart() {
    server_.reset();
    start();
  }

  App& app() { return server_->app(); }
  mail::MailStore& store() { return mail::service(app()).store(); }

  // A user with a mail account and an access token valid for a year.
  Account make_user(const std::string& tenant, const std::string& email, bool admin = false) {
    User user = app().create_user(tenant, email, "", "correct horse battery", admin);
    store().ensure_account(user.id);
    std::string token = crypto::random_token();
    app().db().execute(
        "INSERT INTO access_tokens (token_hash, family_id, user_id, client_id, scope, expires_at)"
        " VALUES (?, ?, ?, 'web', 'openid email profile', ?)",
        crypto::sha256_hex(token), crypto::random_id(8), user.id, app().now() + 86400 * 365);
    return {user.id, email, token};
  }

  std::string box(const Account& a, const std::string& role) {
    return *store().mailbox_by_role(a.id, role);
  }

  // The texts of the files the server put in its outbox, of one extension.
  std::vector<std::string> outbox_files(const std::string& extension = ".eml") {
    std::vector<std::string> texts;
    if (!std::filesystem::exists(data_ / "outbox")) return texts;
    for (const auto& entry : std::filesystem::directory_iterator(data_ / "outbox")) {
      if (entry.path().extension() != extension) continue;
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
  // The tenant "Kiv".
  std::string kiv_;

 private:
  std::string tag_;
};

}  // namespace workspace::testing
