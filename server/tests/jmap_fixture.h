#pragma once

// JMAP over real HTTP for test fixtures: tokens, a client, whole requests and
// one-call requests, and blob uploads. A fixture derives from JmapFixture,
// owns its TestServer (started the way it needs) and hands it over through
// server().

#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "oauth/tokens.h"
#include "test_server.h"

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

}  // namespace workspace::testing
