// The AI module over real HTTP against a stand-in provider on loopback: the
// providers of a tenant and their keys, `kiv:aiEnabled` in the session, the
// two wire protocols, and every way a provider can fail.
#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "base/ai_options.h"
#include "oauth/tokens.h"
#include "stand_in_ai.h"
#include "test_server.h"

namespace workspace::testing {
namespace {

using Json = nlohmann::json;
using Mode = StandInAi::Mode;

// The leak checks below search for this exact text in replies, the audit log, captured std::cerr
// output and the server's files. It has to stay a string that no other part of the tests produces,
// or those searches would match by accident.
constexpr const char* kKey = "sk-test-7f3a9c1e5b2d4f60a8b7c6d5e4f3a2b1";

// Text of at least 600 characters, as the reading pane sends for a summary.
std::string thread_text() {
  // Starts at 56 characters and grows by 58 a pass. The size is tested before each append, so the
  // loop stops after twelve passes at 752, past the 600 promised above. The result is the same on
  // each call, which lets tests compare what the provider received with a fresh call.
  std::string out = "Alice Martin:\nCan we move the launch review to Thursday?";
  while (out.size() < 700) out += "\n\n---\n\nBob Stone:\nThursday works, the deck is nearly done.";
  return out;
}

// The result of one request. Status 0 with a null body means that no HTTP response arrived. The
// raw bytes are kept beside the parsed body because the searches for the key must cover whatever
// was sent, even when it is not JSON.
struct Reply {
  int status = 0;
  Json body;
  std::string raw;
  // The body may be null, an array or a discarded parse result, so its type is tested before the
  // lookup, and the field's presence before the const operator[], which must not be given a
  // missing key. A detail that is absent or not text reads as "", so a test for a non-empty detail
  // covers both.
  std::string detail() const {
    return body.is_object() && body.contains("detail") && body["detail"].is_string()
               ? body["detail"].get<std::string>()
               : "";
  }
};

class Ai : public ::testing::Test {
 protected:
  explicit Ai(bool allow_private = true, std::int64_t timeout_ms = 1500)
      : options_(allow_private, timeout_ms) {
    alice_ = s_.add_user("alice", "correct horse", true);
    bob_ = s_.add_user("bob", "correct horse");
    auto& users = s_.app().users();
    // The second tenant comes first, as both its domain and its administrator are created with the
    // tenant's id.
    std::string other = users.create_tenant("Other").id;
    users.add_domain({"other.test", other, true, false, ""});
    olga_ = s_.app().create_user(other, "olga@other.test", "", "correct horse", true);
  }

  // Issues a new token family on each call, and call() asks for one per request. A test that moves
  // the server's clock forward therefore does not depend on a token issued before the move.
  std::string token(const User& u) {
    return oauth::issue_new_family(s_.app(), u, "web", "openid email profile", "", s_.base())
        .access_token;
  }

  Reply call(const User& u, const std::string& method, const std::string& path,
             const Json& body = nullptr) {
    // The read timeout is far above the 1.5 s the server grants the provider, so in the slow case
    // the client is still waiting when the server reports the failure.
    auto c = s_.client();
    c->set_read_timeout(60, 0);
    httplib::Headers headers{{"Authorization", "Bearer " + token(u)}};
    std::string text = body.is_null() ? "" : body.dump();
    // Any method other than GET and DELETE goes out as a POST, and a body passed with those two is
    // dropped.
    httplib::Result r = method == "GET"      ? c->Get(path, headers)
                        : method == "DELETE" ? c->Delete(path, headers)
                                             : c->Post(path, headers, text, "application/json");
    // A transport failure gives status 0, so it shows up in the caller's status check.
    if (!r) return {};
    // Parsing with exceptions off turns a body that is not JSON into a discarded value, and the
    // test can still report its raw text.
    return {r->status, Json::parse(r->body, nullptr, false), r->body};
  }

  // The model field holds two names separated by a comma. Requests are expected to carry the first
  // of them, "primary-1".
  Json provider(const std::string& id, const std::string& kind, const std::string& base,
                bool enabled, const std::string& key = "") {
    Json p{{"id", id},
           {"kind", kind},
           {"label", kind},
           {"baseUrl", base},
           {"model", "primary-1,second-2"},
           {"enabled", enabled}};
    // With no key the field is left out rather than sent as "". Saving an existing provider
    // without the field is how the tests check that the stored key stays.
    if (!key.empty()) p["apiKey"] = key;
    return p;
  }

  void enable(const std::string& kind = "openai", const std::string& base = "") {
    Reply r = call(alice_, "POST", "/admin/ai/providers",
                   provider("p-" + kind, kind, base.empty() ? ai_.origin() : base, true, kKey));
    ASSERT_EQ(r.status, 200) << r.raw;
  }

  // A session without the property counts as AI being off, so the callers cannot tell a missing
  // flag from a false one.
  bool session_ai(const User& u) {
    Reply r = call(u, "GET", "/.well-known/jmap");
    EXPECT_EQ(r.status, 200);
    return r.body.value("kiv:aiEnabled", false);
  }

  // Looks the provider up in alice's listing. An unknown id gives a null value, and reading a
  // field of that gives null again, so a provider that has vanished appears as a failed comparison
  // instead of an exception.
  Json listed(const std::string& id) {
    Reply r = call(alice_, "GET", "/admin/ai/providers");
    for (const Json& p : r.body["providers"])
      if (p["id"] == id) return p;
    return nullptr;
  }

  // The AI settings are the process's: set for this test, put back after it.
  struct Settings {
    // The old settings are copied in the initialiser list, before the body overwrites them.
    Settings(bool allow_private, std::int64_t timeout_ms) : saved(ai_options()) {
      ai_options() = {allow_private, timeout_ms};
    }
    // Being a destructor, this also runs when a failed ASSERT ends the test early, so changed
    // settings do not carry over into the next test.
    ~Settings() { ai_options() = saved; }
    AiOptions saved;
  };

  Settings options_;
  StandInAi ai_;
  TestServer s_{"none", 600};
  User alice_, bob_, olga_;
};

class AiWithoutPrivateAddresses : public Ai {
 protected:
  AiWithoutPrivateAddresses() : Ai(false) {}
};

TEST_F(Ai, ProvidersAreTheTenantAdministratorsAndTheKeyNeverLeavesTheServerInClear) {
  EXPECT_EQ(call(bob_, "GET", "/admin/ai/providers").status, 403);
  EXPECT_EQ(call(bob_, "POST", "/admin/ai/providers", provider("x", "openai", "", true)).status,
            403);
  ai_.require_key(kKey);
  // Saved switched off at first, so that the second save changes the enabled flag and omits the
  // key in one request.
  ASSERT_EQ(call(alice_, "POST", "/admin/ai/providers",
                 provider("p1", "openai", ai_.origin(), false, kKey))
                .status,
            200);
  Json p = listed("p1");
  EXPECT_EQ(p["hasKey"], true);
  EXPECT_FALSE(p.contains("apiKey"));
  // Saved again without a key: the key stays.
  ASSERT_EQ(
      call(alice_, "POST", "/admin/ai/providers", provider("p1", "openai", ai_.origin(), true))
          .status,
      200);
  EXPECT_EQ(listed("p1")["hasKey"], true);
  EXPECT_EQ(listed("p1")["enabled"], true);
  // The stored key is the one sent to the provider.
  Reply summary = call(bob_, "POST", "/ai/summarize", {{"text", thread_text()}});
  ASSERT_EQ(summary.status, 200) << summary.raw;
  ASSERT_FALSE(ai_.received().empty());
  EXPECT_EQ(ai_.received().back().authorization, std::string("Bearer ") + kKey);
  // Another tenant's administrator neither sees nor changes it.
  EXPECT_TRUE(call(olga_, "GET", "/admin/ai/providers").body["providers"].empty());
  // Bob is refused with 403 for lacking the role, whereas olga has the role in her own tenant and
  // gets 404: the id is treated as unknown there, and no second "p1" is created.
  EXPECT_EQ(call(olga_, "POST", "/admin/ai/providers", provider("p1", "custom", "", true)).status,
            404);
  EXPECT_EQ(call(olga_, "POST", "/admin/ai/providers/default", {{"id", "p1"}}).status, 404);
  EXPECT_EQ(call(olga_, "DELETE", "/admin/ai/providers/p1").status, 404);
  // Olga's save asked for the kind "custom", so "openai" here shows that it did not write through
  // to alice's provider.
  EXPECT_EQ(listed("p1")["kind"], "openai");
  // Each change is in the audit log, without the key.
  Reply audit = call(alice_, "GET", "/admin/audit");
  int saves = 0;
  // The comparison adds 0 or 1 per entry. Alice saved twice, and the saves refused to bob and olga
  // must not appear as saves of hers, hence 2.
  for (const Json& e : audit.body["entries"]) saves += e["action"] == "ai.provider.save";
  EXPECT_EQ(saves, 2);
  EXPECT_EQ(audit.raw.find(kKey), std::string::npos);
  // Nothing the server wrote holds the key in clear.
  s_.app().db().exec_script("PRAGMA wal_checkpoint(TRUNCATE)");
  // The TRUNCATE checkpoint has moved the write-ahead log into the main database file, so this
  // scan of the server's directory sees the stored row in its final place.
  for (const auto& f : std::filesystem::recursive_directory_iterator(s_.dir())) {
    if (!f.is_regular_file()) continue;
    std::ifstream in(f.path(), std::ios::binary);
    // Read as binary, and searched by length, so zero bytes inside the database file do not end
    // the search early.
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes.find(kKey), std::string::npos) << f.path();
  }
}

TEST_F(Ai, BadProvidersAreRefusedWithAReason) {
  struct Case {
    const char* what;
    Json body;
  };
  // Each body breaks one rule, named by its label for the failure message. The line break in the
  // last key matters because the key is sent in a request header, where it would begin a header of
  // its own.
  const std::vector<Case> cases = {
      {"no id", {{"kind", "openai"}, {"enabled", true}}},
      {"unknown kind", {{"id", "a"}, {"kind", "gemini"}, {"enabled", true}}},
      {"no enabled", {{"id", "a"}, {"kind", "openai"}}},
      {"ftp endpoint",
       {{"id", "a"}, {"kind", "openai"}, {"enabled", true}, {"baseUrl", "ftp://x"}}},
      {"user in endpoint",
       {{"id", "a"}, {"kind", "openai"}, {"enabled", true}, {"baseUrl", "https://u:p@x.com"}}},
      {"key not text", {{"id", "a"}, {"kind", "openai"}, {"enabled", true}, {"apiKey", 5}}},
      {"newline in key",
       {{"id", "a"}, {"kind", "openai"}, {"enabled", true}, {"apiKey", "k\r\nX-Evil: 1"}}},
  };
  for (const auto& c : cases) {
    Reply r = call(alice_, "POST", "/admin/ai/providers", c.body);
    EXPECT_EQ(r.status, 400) << c.what;
    EXPECT_FALSE(r.detail().empty()) << c.what;
  }
  // Several refused bodies carried a usable id, so an empty list shows that validation comes
  // before anything is stored.
  EXPECT_TRUE(call(alice_, "GET", "/admin/ai/providers").body["providers"].empty());
  EXPECT_EQ(call(alice_, "POST", "/admin/ai/providers/default", {{"id", "nope"}}).status, 404);
  EXPECT_EQ(call(alice_, "DELETE", "/admin/ai/providers/nope").status, 404);
}

TEST_F(Ai, TheSessionOffersAiExactlyWhileAnEnabledDefaultExists) {
  EXPECT_FALSE(session_ai(bob_));
  Reply off = call(bob_, "POST", "/ai/summarize", {{"text", thread_text()}});
  // 409 says that the tenant has no provider in use. A provider that is in use but fails gives 502
  // or 504 instead.
  EXPECT_EQ(off.status, 409);
  EXPECT_FALSE(off.detail().empty());
  // Saved switched off: still no AI, and no default.
  ASSERT_EQ(
      call(alice_, "POST", "/admin/ai/providers", provider("a", "ollama", ai_.origin(), false))
          .status,
      200);
  EXPECT_FALSE(session_ai(bob_));
  EXPECT_EQ(listed("a")["isDefault"], false);
  // The first provider switched on becomes the default.
  ASSERT_EQ(call(alice_, "POST", "/admin/ai/providers", provider("a", "ollama", ai_.origin(), true))
                .status,
            200);
  EXPECT_TRUE(session_ai(bob_));
  EXPECT_EQ(listed("a")["isDefault"], true);
  // A second one switched on leaves the default where it was.
  ASSERT_EQ(call(alice_, "POST", "/admin/ai/providers",
                 provider("b", "custom", ai_.origin() + "/api/v1", true))
                .status,
            200);
  EXPECT_EQ(listed("a")["isDefault"], true);
  EXPECT_EQ(listed("b")["isDefault"], false);
  // Switching the default off turns AI off; making another the default turns it on.
  ASSERT_EQ(
      call(alice_, "POST", "/admin/ai/providers", provider("a", "ollama", ai_.origin(), false))
          .status,
      200);
  // Provider b is still switched on but is not the default. No other provider steps in for a
  // default that is off, so an administrator has to choose b.
  EXPECT_FALSE(session_ai(bob_));
  ASSERT_EQ(call(alice_, "POST", "/admin/ai/providers/default", {{"id", "b"}}).status, 200);
  EXPECT_TRUE(session_ai(bob_));
  EXPECT_EQ(listed("a")["isDefault"], false);
  EXPECT_FALSE(session_ai(olga_));
  // Deleting the default leaves only a, which is off, so the flag drops again.
  ASSERT_EQ(call(alice_, "DELETE", "/admin/ai/providers/b").status, 200);
  EXPECT_FALSE(session_ai(bob_));
}

TEST_F(Ai, BothProtocolsReachTheProviderAsConfigured) {
  struct Case {
    const char* kind;
    std::string path;  // appended to the origin
    const char* expected_path;
    const char* models_path;
    const char* key_header;
  };
  // An empty path or "/" is completed with "/v1", while any other path is kept, less its trailing
  // slash. So "/openai/v1/" gives "/openai/v1/chat/completions", and "/proxy" gives
  // "/proxy/messages" with no "/v1" added.
  const std::vector<Case> cases = {
      {"openai", "", "/v1/chat/completions", "/v1/models", "authorization"},
      {"custom", "/api/v1", "/api/v1/chat/completions", "/api/v1/models", "authorization"},
      {"ollama", "/", "/v1/chat/completions", "/v1/models", "authorization"},
      {"kiv", "/openai/v1/", "/openai/v1/chat/completions", "/openai/v1/models", "authorization"},
      {"anthropic", "", "/v1/messages", "/v1/models", "x-api-key"},
      {"anthropic", "/proxy", "/proxy/messages", "/proxy/models", "x-api-key"},
  };
  // The spaces around the answer are there to show that the summary comes back trimmed.
  ai_.set_reply("  The review moves to Thursday.  ");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + c.path);
    // The same id is saved again in each pass, so one provider changes its kind and address and
    // remains the tenant's default.
    ASSERT_EQ(call(alice_, "POST", "/admin/ai/providers",
                   provider("p", c.kind, ai_.origin() + c.path, true, kKey))
                  .status,
              200);
    // Forgets the requests of the previous pass, so that the size check below proves one summary
    // costs one provider call. The reply set above stays in force.
    ai_.clear();
    Reply r = call(bob_, "POST", "/ai/summarize", {{"text", thread_text()}});
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(r.body["summary"], "The review moves to Thursday.");
    auto got = ai_.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].path, c.expected_path);
    EXPECT_EQ(got[0].body["model"], "primary-1");
    // The anthropic protocol carries the instructions in a top-level "system" field, so the user's
    // text is the first message. In the other protocol the instructions are message 0 and the text
    // is message 1. Either way the key must travel in one header and leave the other empty.
    if (std::string(c.key_header) == "x-api-key") {
      EXPECT_EQ(got[0].api_key, kKey);
      EXPECT_EQ(got[0].authorization, "");
      EXPECT_EQ(got[0].anthropic_version, "2023-06-01");
      EXPECT_EQ(got[0].body["messages"][0]["content"], thread_text());
      EXPECT_TRUE(got[0].body["system"].is_string());
    } else {
      EXPECT_EQ(got[0].authorization, std::string("Bearer ") + kKey);
      EXPECT_EQ(got[0].api_key, "");
      EXPECT_EQ(got[0].body["messages"][0]["role"], "system");
      EXPECT_EQ(got[0].body["messages"][1]["content"], thread_text());
    }
    // The models of the same endpoint.
    Reply test = call(alice_, "POST", "/admin/ai/test",
                      {{"baseUrl", ai_.origin() + c.path}, {"apiKey", kKey}, {"kind", c.kind}});
    EXPECT_EQ(test.body, Json({{"ok", true}, {"models", 3}})) << test.raw;
    EXPECT_EQ(ai_.received().back().path, c.models_path);
  }
}

TEST_F(Ai, ImproveAndRepliesReadTheModelsAnswer) {
  enable();
  ai_.set_reply("Hello Bob,\n\nThursday works for me.\n\nBest,\nAlice\n");
  Reply improved = call(bob_, "POST", "/ai/improve", {{"text", "hi bob thursday ok"}});
  ASSERT_EQ(improved.status, 200) << improved.raw;
  // The final newline is trimmed, while the blank lines inside the mail are kept.
  EXPECT_EQ(improved.body["text"], "Hello Bob,\n\nThursday works for me.\n\nBest,\nAlice");
  EXPECT_EQ(ai_.received().back().body["messages"][1]["content"], "hi bob thursday ok");

  struct Case {
    const char* answer;
    std::vector<std::string> replies;
  };
  // An answer is read as a JSON array, with or without a code fence, and otherwise line by line,
  // without list markers or quotes. Blank entries go before the limit of three applies: "Yes", "
  // ", "No", "Maybe", "Later" gives Yes, No, Maybe. An answer of spaces gives an empty list, not
  // an error.
  const std::vector<Case> cases = {
      {R"(["Sounds good!", "Thursday works.", "Can we do Friday?"])",
       {"Sounds good!", "Thursday works.", "Can we do Friday?"}},
      {"```json\n[\"Yes\", \" \", \"No\", \"Maybe\", \"Later\"]\n```", {"Yes", "No", "Maybe"}},
      {"1. Sounds good!\n\n2) Thursday works.\n- Can we do Friday?\n* Fourth",
       {"Sounds good!", "Thursday works.", "Can we do Friday?"}},
      {"\"Quoted line\"\n   \nPlain line", {"Quoted line", "Plain line"}},
      {"   ", {}},
  };
  for (const auto& c : cases) {
    ai_.set_reply(c.answer);
    Reply r = call(bob_, "POST", "/ai/replies", {{"text", thread_text()}});
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(r.body["replies"], Json(c.replies)) << c.answer;
  }
  // A blank text or none at all is refused before the provider is asked.
  std::size_t asked = ai_.received().size();
  EXPECT_EQ(call(bob_, "POST", "/ai/improve", {{"text", "   "}}).status, 400);
  EXPECT_EQ(call(bob_, "POST", "/ai/replies", Json::object()).status, 400);
  EXPECT_EQ(ai_.received().size(), asked);
}

TEST_F(Ai, EveryProviderFailureIsAnAnswerWithAReasonAndNeverTheKey) {
  enable();
  std::ostringstream log;
  // The server runs in this process, so redirecting std::cerr captures what it logs there. The
  // loop below uses EXPECT and no ASSERT, so it cannot leave the test before the old buffer is put
  // back.
  auto* old = std::cerr.rdbuf(log.rdbuf());
  struct Case {
    Mode mode;
    int status;
  };
  // A provider that runs out of time gives 504 and the other failures give 502. The redirect is
  // among them because it is reported as a failure instead of being followed.
  const std::vector<Case> cases = {
      {Mode::error, 502}, {Mode::garbage, 502}, {Mode::redirect, 502},
      {Mode::drop, 502},  {Mode::huge, 502},    {Mode::slow, 504},
  };
  for (const auto& c : cases) {
    ai_.set_mode(c.mode);
    auto started = std::chrono::steady_clock::now();
    Reply r = call(bob_, "POST", "/ai/summarize", {{"text", thread_text()}});
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(r.status, c.status) << static_cast<int>(c.mode) << " " << r.raw;
    EXPECT_FALSE(r.detail().empty()) << static_cast<int>(c.mode);
    EXPECT_EQ(r.raw.find(kKey), std::string::npos);
    // Far above the 1.5 s provider timeout, so a busy machine passes while a request without a
    // time limit does not.
    EXPECT_LT(took, std::chrono::seconds(10));
    Reply test =
        call(alice_, "POST", "/admin/ai/test", {{"baseUrl", ai_.origin()}, {"id", "p-openai"}});
    // The test endpoint did its work even when the provider failed, so it answers 200 and reports
    // the outcome in "ok".
    EXPECT_EQ(test.status, 200);
    EXPECT_EQ(test.body["ok"], false) << static_cast<int>(c.mode);
    EXPECT_EQ(test.raw.find(kKey), std::string::npos);
  }
  // Must happen before the local stream is destroyed, or std::cerr would be left with a dangling
  // buffer.
  std::cerr.rdbuf(old);
  EXPECT_EQ(log.str().find(kKey), std::string::npos);
  // A wrong key: the provider refuses, the caller learns it without the key.
  ai_.set_mode(Mode::normal);
  ai_.require_key("another-key");
  Reply refused = call(bob_, "POST", "/ai/summarize", {{"text", thread_text()}});
  EXPECT_EQ(refused.status, 502);
  EXPECT_NE(refused.detail().find("key"), std::string::npos);
  EXPECT_EQ(refused.raw.find(kKey), std::string::npos);
}

TEST_F(Ai, TestingASavedProviderUsesItsStoredKey) {
  ai_.require_key(kKey);
  enable();
  struct Case {
    Json body;
    bool ok;
  };
  // A key in the request wins over the stored one, so "wrong" fails even with a valid id. The
  // address alone is not enough either: without the id the stored key is not used, although the
  // saved provider has that same address.
  const std::vector<Case> cases = {
      {{{"baseUrl", ai_.origin()}, {"apiKey", kKey}}, true},
      {{{"baseUrl", ai_.origin()}, {"id", "p-openai"}}, true},
      {{{"baseUrl", ai_.origin()}}, false},
      {{{"baseUrl", ai_.origin()}, {"apiKey", "wrong"}, {"id", "p-openai"}}, false},
      {{{"baseUrl", "http://127.0.0.1:1"}, {"apiKey", kKey}}, false},
  };
  for (const auto& c : cases) {
    Reply r = call(alice_, "POST", "/admin/ai/test", c.body);
    EXPECT_EQ(r.status, 200) << c.body.dump();
    EXPECT_EQ(r.body["ok"], c.ok) << c.body.dump() << r.raw;
  }
  // An address of an unsupported scheme makes the request itself bad, so it gives 400, unlike the
  // unreachable provider above, which gives 200 with "ok" false.
  EXPECT_EQ(call(alice_, "POST", "/admin/ai/test", {{"baseUrl", "file:///etc/passwd"}}).status,
            400);
  EXPECT_EQ(call(bob_, "POST", "/admin/ai/test", {{"baseUrl", ai_.origin()}}).status, 403);
}

TEST_F(Ai, OneUserIsLimitedLongBeforeABurstAndOversizedTextIsRefused) {
  enable();
  Reply big = call(bob_, "POST", "/ai/summarize", {{"text", std::string(3 * 1024 * 1024, 'a')}});
  EXPECT_EQ(big.status, 413);
  EXPECT_FALSE(big.detail().empty());
  int ok = 0, limited_at = 0;
  // Stops at the first 429 and records which request it was, counting from 1; 0 means that no
  // limit was met. The bounds below allow any limit that lets more than five requests through and
  // stops bob by the thirtieth.
  for (int i = 1; i <= 300 && !limited_at; ++i) {
    Reply r = call(bob_, "POST", "/ai/replies", {{"text", thread_text()}});
    if (r.status == 200) ++ok;
    if (r.status == 429) limited_at = i;
  }
  EXPECT_GT(ok, 5);
  EXPECT_GT(limited_at, 0);
  EXPECT_LE(limited_at, 30);
  // Another user is not held back, and a minute later bob may ask again.
  User carl = s_.add_user("carl");
  EXPECT_EQ(call(carl, "POST", "/ai/replies", {{"text", thread_text()}}).status, 200);
  // Moves the server's own clock past the minute, so the test does not have to wait.
  s_.clock().advance(61);
  EXPECT_EQ(call(bob_, "POST", "/ai/replies", {{"text", thread_text()}}).status, 200);
}

TEST_F(AiWithoutPrivateAddresses, ALoopbackProviderIsRefusedWithoutTheFlag) {
  // Saving a loopback address is accepted, and the session even offers AI. The address is judged
  // when a request is about to be made, so the refusal appears in the summary.
  enable("ollama");
  EXPECT_TRUE(session_ai(bob_));
  Reply r = call(bob_, "POST", "/ai/summarize", {{"text", thread_text()}});
  EXPECT_EQ(r.status, 502);
  EXPECT_NE(r.detail().find("private"), std::string::npos) << r.raw;
  Reply test = call(alice_, "POST", "/admin/ai/test", {{"baseUrl", "http://localhost:11434"}});
  EXPECT_EQ(test.body["ok"], false);
  EXPECT_TRUE(ai_.received().empty());
}

}  // namespace
}  // namespace workspace::testing
