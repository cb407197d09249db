#pragma once

// A signed-in JMAP caller for the sending tests: runs method calls over
// HTTP and finds mailboxes and messages by role and subject.

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace workspace::testing {

class MailCaller {
 public:
  MailCaller(int port, std::string token, std::string account)
      : port_(port), token_(std::move(token)), account_(std::move(account)) {}

  const std::string& account() const { return account_; }
  const std::string& token() const { return token_; }

  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_bearer_token_auth(token_);
    c.set_read_timeout(60, 0);
    c.set_write_timeout(60, 0);
    return c;
  }

  // The arguments of the one method call's answer.
  nlohmann::json call(const std::string& method, nlohmann::json args) const {
    static const nlohmann::json kUsing = {
        "urn:ietf:params:jmap:core", "urn:ietf:params:jmap:mail", "urn:ietf:params:jmap:submission",
        "urn:kiv:params:jmap:categories", "urn:ietf:params:jmap:contacts"};
    args["accountId"] = account_;
    nlohmann::json request = {{"using", kUsing}, {"methodCalls", {{method, args, "0"}}}};
    auto c = client();
    auto r = c.Post("/jmap/api", request.dump(), "application/json");
    if (!r || r->status != 200) return nullptr;
    auto answer = nlohmann::json::parse(r->body)["methodResponses"][0];
    return answer[0] == method ? answer[1] : nlohmann::json(nullptr);
  }

  std::string mailbox(const std::string& role) const {
    auto got = call("Mailbox/get", {{"ids", nullptr}});
    if (got.is_null()) return "";
    for (const auto& m : got["list"])
      if (m["role"] == role) return m["id"];
    return "";
  }

  // Subjects of the messages in the folder with that role.
  std::vector<std::string> subjects(const std::string& role) const {
    auto ids = call("Email/query", {{"filter", {{"inMailbox", mailbox(role)}}}});
    if (ids.is_null()) return {};
    auto got = call("Email/get", {{"ids", ids["ids"]}, {"properties", {"subject"}}});
    std::vector<std::string> out;
    for (const auto& e : got["list"]) out.push_back(e["subject"]);
    return out;
  }

  // A draft from `from` to `to` in Drafts; its id.
  std::string draft(const std::string& from, const std::string& to,
                    const std::string& subject) const {
    nlohmann::json draft = {{"mailboxIds", {{mailbox("drafts"), true}}},
                            {"keywords", {{"$draft", true}}},
                            {"from", {{{"email", from}}}},
                            {"to", {{{"email", to}}}},
                            {"subject", subject},
                            {"bodyValues", {{"t", {{"value", "Text of " + subject}}}}},
                            {"textBody", {{{"partId", "t"}, {"type", "text/plain"}}}}};
    auto got = call("Email/set", {{"create", {{"d", draft}}}});
    if (got.is_null() || !got["created"].contains("d")) return "";
    return got["created"]["d"]["id"];
  }

  // POST of a JSON body; the status.
  int post(const std::string& path, const nlohmann::json& body) const {
    auto c = client();
    auto r = c.Post(path, body.dump(), "application/json");
    return r ? r->status : 0;
  }

  // POST of a JSON body; the answer (null when there is none or it is not JSON).
  nlohmann::json post_answer(const std::string& path, const nlohmann::json& body) const {
    auto c = client();
    auto r = c.Post(path, body.dump(), "application/json");
    if (!r) return nullptr;
    return nlohmann::json::parse(r->body, nullptr, false);
  }

 private:
  int port_;
  std::string token_;
  std::string account_;
};

inline nlohmann::json envelope(const std::string& from, const std::string& to) {
  return {{"mailFrom", {{"email", from}}}, {"rcptTo", {{{"email", to}}}}};
}

}  // namespace workspace::testing
