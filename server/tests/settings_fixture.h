#pragma once

// A ServerFixture with users of the tenant "Kiv" (alice, bob, the
// administrator carol) and a user of another tenant (eve@other.test), each
// with an access token; plus helpers to call the JSON endpoints and JMAP over
// HTTP and to deliver mail.

#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "delivery/deliver.h"
#include "jmap_fixture.h"
#include "mail/service.h"
#include "util/crypto.h"

namespace workspace::testing {

class SettingsFixture : public ServerFixture {
 protected:
  SettingsFixture() : ServerFixture("settings") {}

  void SetUp() override {
    ServerFixture::SetUp();
    auto other = app().users().create_tenant("Other");
    app().users().add_domain({"other.test", other.id, true, false, ""});
    alice_ = make_user(kiv_, "alice@kiv.test", false);
    bob_ = make_user(kiv_, "bob@kiv.test", false);
    carol_ = make_user(kiv_, "carol@kiv.test", true);
    eve_ = make_user(other.id, "eve@other.test", false);
  }

  httplib::Client client() { return httplib::Client("127.0.0.1", server_->http_port()); }
  httplib::Headers auth(const Account& as) { return {{"Authorization", "Bearer " + as.token}}; }

  // Status and parsed body (null when the body is not JSON).
  std::pair<int, Json> call(const Account& as, const std::string& method, const std::string& path,
                            const Json& body = nullptr) {
    auto c = client();
    httplib::Result res = method == "GET" ? c.Get(path, auth(as))
                          : method == "PUT"
                              ? c.Put(path, auth(as), body.dump(), "application/json")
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

  Account alice_, bob_, carol_, eve_;
};

}  // namespace workspace::testing
