// What a hostile client can send, over real HTTP against a server started by
// the test (loopback only): deep JSON, bodies over the limits or without a
// token, endless headers, slow and abandoned connections, bad JMAP arguments
// and references, sign-in and code storms.

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "base/limits.h"
#include "oauth/tokens.h"
#include "raw_client.h"
#include "test_server.h"

using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace limits = workspace::limits;

namespace workspace::testing {
namespace {

// The capabilities that call() announces. Methods outside core and mail, such as Contact/set, need
// a longer list, which the test using them builds itself.
const json kUsing = {"urn:ietf:params:jmap:core", "urn:ietf:params:jmap:mail"};

// Issues a token directly, without going through /oauth/authorize, so a test gets one without
// making a sign-in attempt.
std::string token_for(TestServer& s, const User& u) {
  return oauth::issue_new_family(s.app(), u, "web", "openid email profile", "", s.base())
      .access_token;
}

// Posts the body exactly as given, so a test can send text that no JSON library would write. The
// result is empty if no answer came; check it before using ->.
httplib::Result api(TestServer& s, const std::string& token, const std::string& body) {
  auto c = s.client();
  c->set_bearer_token_auth(token);
  return c->Post("/jmap/api", body, "application/json");
}

// Sends well-formed method calls and returns the parsed answer. Only the HTTP status is checked
// here: a failed method still comes back with 200 and an "error" entry in methodResponses, which
// the caller has to look at. Without an answer the result is null; unparsable text gives a
// discarded value instead of an exception.
json call(TestServer& s, const std::string& token, const json& calls) {
  auto r = api(s, token, json{{"using", kUsing}, {"methodCalls", calls}}.dump());
  EXPECT_TRUE(r);
  if (!r) return nullptr;
  EXPECT_EQ(r->status, 200) << r->body;
  return json::parse(r->body, nullptr, false);
}

// Uses a new connection each time, and the read timeout turns a hanging server into a false result
// after five seconds instead of a stuck test.
bool healthy(TestServer& s) {
  auto c = s.client();
  c->set_read_timeout(5, 0);
  auto r = c->Get("/healthz");
  return r && r->status == 200;
}

// nested(3) is "[[[]]]": valid JSON, so only its depth can be objected to.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The last request stays inside the limit: its nested part is kMaxJsonDepth - 8 levels deep, and
// the request object, methodCalls, the call and its arguments add four more. call() expects a 200
// for it, whatever the method makes of such "properties".
TEST(Hardening, DeeplyNestedJsonIsRefusedAndTheServerLives) {
  TestServer s;
  User u = s.add_user("deep");
  std::string token = token_for(s, u);
  // 100,000 levels inside a method's arguments once crashed the process.
  std::string body = R"({"using":["urn:ietf:params:jmap:core","urn:ietf:params:jmap:mail"],)"
                     R"("methodCalls":[["Mailbox/get",{"accountId":)" +
                     nested(100000) + R"(},"a"]]})";
  auto r = api(s, token, body);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  EXPECT_NE(r->body.find("urn:ietf:params:jmap:error:limit"), std::string::npos) << r->body;
  // Every JSON endpoint parses the same way, the public ones too.
  EXPECT_EQ(s.post_json("/signup/available", json::object()).first, 200);
  auto c = s.client();
  // No token is sent. A public body that is too large is answered with 401 (see the next test), so
  // the 400 here speaks for the nesting and not for the roughly 40,000 bytes.
  auto deep =
      c->Post("/signup/available", "{\"address\":" + nested(20000) + "}", "application/json");
  ASSERT_TRUE(deep);
  EXPECT_EQ(deep->status, 400);
  // Nesting within the limit still works.
  call(s, token,
       json::array({json::array({"Mailbox/get",
                                 {{"accountId", u.id},
                                  {"ids", nullptr},
                                  {"properties", json::parse(nested(limits::kMaxJsonDepth - 8))}},
                                 "a"})}));
  EXPECT_TRUE(healthy(s));
}

// Sends only the request head, with a Content-Length that promises a body, and expects the final
// status at once. A server that read the body first would sit waiting for it and the read below
// would time out.
TEST(Hardening, BodiesAreJudgedBeforeTheyAreRead) {
  TestServer s;
  User u = s.add_user("body");
  std::string token = token_for(s, u);
  struct Case {
    std::string what, path, auth;
    // The announced length; 0 stands for a number too large for 64 bits.
    std::size_t length;
    int status;
  };
  // The order of the checks shows in the codes. Without a valid token the answer is 401 even when
  // 200 MB are announced; 413 is given only to a caller whose token is good.
  const std::vector<Case> cases = {
      {"no token, 200 MB announced", "/jmap/api", "", 200'000'000, 401},
      {"bad token", "/jmap/api", "Bearer nonsense", 1000, 401},
      {"over maxSizeRequest", "/jmap/api", "Bearer " + token, limits::kMaxSizeRequest + 1, 413},
      {"over maxSizeUpload", "/jmap/upload/" + u.id, "Bearer " + token, limits::kMaxSizeUpload + 1,
       413},
      {"large public body without token", "/signup/available", "", limits::kMaxAnonymousBody + 1,
       401},
      {"absurd length", "/jmap/api", "Bearer " + token, 0, 413},
  };
  for (const auto& c : cases) {
    RawClient raw(s.port());
    ASSERT_TRUE(raw.connected());
    // More digits than any 64-bit integer has, so the length must be refused as too large and not
    // wrap around to a small number.
    std::string length = c.length ? std::to_string(c.length) : "99999999999999999999999";
    // Written by hand, because an ordinary HTTP client would send the body along with the head.
    std::string head = "POST " + c.path +
                       " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n" +
                       (c.auth.empty() ? "" : "Authorization: " + c.auth + "\r\n") +
                       "Content-Length: " + length + "\r\n\r\n";
    ASSERT_TRUE(raw.send(head));
    // Not a byte of the body was sent: the answer comes anyway.
    std::string answer = raw.read(5s, "\r\n\r\n");
    // rfind with position 0 can only match at the start, so this is a prefix test on the status
    // line. The other raw-socket tests use it the same way.
    EXPECT_EQ(answer.rfind("HTTP/1.1 " + std::to_string(c.status), 0), 0u)
        << c.what << ": " << answer;
  }
  EXPECT_TRUE(healthy(s));
}

// Tries the two limits separately, each with a header block that breaks just one of them.
TEST(Hardening, HeaderCountAndSizeAreCapped) {
  TestServer s;
  for (std::string extra : {[] {
                              std::string h;
                              // Many tiny headers, ten more than allowed.
                              for (std::size_t i = 0; i < limits::kMaxHeaderCount + 10; ++i)
                                h += "X-H" + std::to_string(i) + ": v\r\n";
                              return h;
                            }(),
                            [] {
                              std::string h;
                              // Only eight headers, far from the count limit, but together over
                              // 48,000 bytes.
                              for (int i = 0; i < 8; ++i)
                                h += "X-Big" + std::to_string(i) + ": " + std::string(6000, 'a') +
                                     "\r\n";
                              return h;
                            }()}) {
    RawClient raw(s.port());
    raw.send("GET /healthz HTTP/1.1\r\nHost: x\r\n" + extra + "\r\n");
    std::string answer = raw.read(5s, "\r\n\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.1 400", 0), 0u) << answer.substr(0, 200);
  }
  // A normal request with a few headers is fine.
  EXPECT_TRUE(healthy(s));
}

// Sends one more byte about every half second and never ends the header line. A timeout that
// starts anew with each byte received would never fire, so only a deadline for the header as a
// whole can close this connection.
TEST(Hardening, SlowHeadersAreCutAtTheDeadline) {
  TestServer s;
  RawClient raw(s.port());
  raw.send("GET /healthz HTTP/1.1\r\n");
  auto started = std::chrono::steady_clock::now();
  // Five seconds of slack beyond the deadline before the test gives up.
  auto limit = limits::kHeaderDeadline + 5s;
  bool closed = false;
  while (std::chrono::steady_clock::now() - started < limit) {
    // A send can still succeed just after the peer has closed, so a failed send is only one of two
    // signs; the read below finds the other.
    if (!raw.send("X")) {
      closed = true;
      break;
    }
    // Waits for up to half a second, which also sets the pace of the loop.
    raw.read(500ms);
    if (raw.closed_by_peer()) {
      closed = true;
      break;
    }
  }
  EXPECT_TRUE(closed) << "a header dribbling in forever keeps its connection";
}

TEST(Hardening, SlowClientsDoNotStarveOthers) {
  TestServer s;
  // More slow clients than the old fixed pool had workers, spread over a few
  // loopback addresses (each stays under the per-address limit).
  std::vector<RawClient> slow;
  const int kSlow = 650;
  for (int i = 0; i < kSlow; ++i) {
    slow.emplace_back(s.port(), "127.0.0." + std::to_string(10 + i / 200));
    ASSERT_TRUE(slow.back().connected());
    // The header line is left unfinished, so the server has to go on waiting for the rest.
    slow.back().send("GET /healthz HTTP/1.1\r\nX-Slow: ");
  }
  std::this_thread::sleep_for(300ms);
  // The health check comes in as one more client and must be answered within its own five seconds
  // while all 650 are still waiting.
  EXPECT_TRUE(healthy(s));
}

// Fills one address up to its limit with idle connections, waits about a second for the server to
// accept them, then tries one more. The health checks come from a different address and so do not
// count against 127.0.0.7.
TEST(Hardening, ConnectionsPerAddressAreLimited) {
  TestServer s;
  std::vector<RawClient> held;
  for (std::size_t i = 0; i < limits::kMaxConnectionsPerAddress; ++i) {
    held.emplace_back(s.port(), "127.0.0.7");
    ASSERT_TRUE(held.back().connected());
  }
  // Let the server take them all in.
  for (int i = 0; i < 50 && healthy(s); ++i) std::this_thread::sleep_for(20ms);
  RawClient one_more(s.port(), "127.0.0.7");
  one_more.send("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n");
  std::string answer = one_more.read(5s, "\r\n\r\n");
  // The extra client gets a proper HTTP answer, not just a closed connection.
  EXPECT_EQ(answer.rfind("HTTP/1.1 503", 0), 0u) << answer;
  // Other addresses are served.
  EXPECT_TRUE(healthy(s));
}

// Opens streams up to the limit for one user, checks that the next is refused, then drops them all
// and checks that the places become free again.
TEST(Hardening, EventStreamsAreCappedAndEndWhenTheClientLeaves) {
  TestServer s;
  User u = s.add_user("streams");
  std::string token = token_for(s, u);
  auto open_stream = [&] {
    auto raw = std::make_unique<RawClient>(s.port());
    // Asks for no pings and no closing after an event, so the stream stays open until the client
    // goes. Compression is offered on purpose: a missing Content-Encoding is then the server's
    // choice.
    raw->send(
        "GET /jmap/eventsource?types=*&closeafter=no&ping=0 HTTP/1.1\r\nHost: x\r\n"
        "Accept-Encoding: gzip, deflate, br, zstd\r\nAuthorization: Bearer " +
        token + "\r\n\r\n");
    return raw;
  };
  std::vector<std::unique_ptr<RawClient>> streams;
  for (std::size_t i = 0; i < limits::kMaxEventStreamsPerUser; ++i) {
    streams.push_back(open_stream());
    // Reading up to ": connected" makes sure this stream is open before the next one is asked for,
    // so the count is exact when the limit is reached.
    std::string head = streams.back()->read(5s, ": connected");
    EXPECT_NE(head.find("200 OK"), std::string::npos) << head;
    // Not compressed, so each event arrives as it is written.
    EXPECT_EQ(head.find("Content-Encoding"), std::string::npos) << head;
    EXPECT_NE(head.find(": connected"), std::string::npos) << head;
  }
  auto refused = open_stream();
  EXPECT_EQ(refused->read(5s, "\r\n\r\n").rfind("HTTP/1.1 429", 0), 0u);
  // The refused request must not be counted as an open stream.
  EXPECT_EQ(s.app().change_hub().open_streams(), limits::kMaxEventStreamsPerUser);
  // Clients that go away without a word free their streams.
  streams.clear();
  // The server notices a lost client on its own time, so this polls for up to five seconds (100
  // times 50 ms) instead of checking once.
  for (int i = 0; i < 100 && s.app().change_hub().open_streams() > 0; ++i)
    std::this_thread::sleep_for(50ms);
  EXPECT_EQ(s.app().change_hub().open_streams(), 0u);
  // A counter at zero is not enough: a new stream must really be accepted.
  streams.push_back(open_stream());
  EXPECT_NE(streams.back()->read(5s, ": connected").find("200 OK"), std::string::npos);
}

// Puts three bad calls and a good one into a single request. Each bad call must fail on its own,
// without turning the HTTP answer into an error or stopping the calls after it.
TEST(Hardening, BadArgumentsAndOversizedCallsGetMethodErrors) {
  TestServer s;
  User u = s.add_user("args");
  std::string token = token_for(s, u);
  json many_ids = json::array();
  // The <= makes one id more than the get limit. The same list serves for Email/set below, so the
  // test relies on the set limit not being higher than the get limit.
  for (std::size_t i = 0; i <= limits::kMaxObjectsInGet; ++i)
    many_ids.push_back("x" + std::to_string(i));
  json r = call(
      s, token,
      json::array({json::array({"Email/query", {{"accountId", u.id}, {"position", "x"}}, "q"}),
                   json::array({"Mailbox/get", {{"accountId", u.id}, {"ids", many_ids}}, "g"}),
                   json::array({"Email/set", {{"accountId", u.id}, {"destroy", many_ids}}, "s"}),
                   json::array({"Mailbox/get", {{"accountId", u.id}, {"ids", nullptr}}, "ok"})}));
  // Answers come in the order of the calls. In a failed one the method name is replaced by "error"
  // and the type stands in the second element.
  const auto& responses = r["methodResponses"];
  ASSERT_EQ(responses.size(), 4u);
  EXPECT_EQ(responses[0][0], "error");
  EXPECT_EQ(responses[0][1]["type"], "invalidArguments") << responses[0];
  EXPECT_EQ(responses[1][1]["type"], "requestTooLarge") << responses[1];
  EXPECT_EQ(responses[2][1]["type"], "requestTooLarge") << responses[2];
  // Null ids ask for all mailboxes, which is a valid call and must not be taken for an oversized
  // one.
  EXPECT_EQ(responses[3][0], "Mailbox/get");
}

TEST(Hardening, EveryMethodThatCreatesObjectsTakesAtMostMaxObjectsInSet) {
  TestServer s;
  User u = s.add_user("creates");
  std::string token = token_for(s, u);
  auto c = s.client();
  c->set_bearer_token_auth(token);
  // A real message is uploaded so that the Email/import entries are sound. Without the limit they
  // would be stored, and the checks at the end would see them.
  auto up =
      c->Post(("/jmap/upload/" + u.id).c_str(),
              "From: a@corp.test\r\nSubject: x\r\n\r\n" + std::string(2000, 'x'), "message/rfc822");
  ASSERT_TRUE(up && up->status == 201);
  std::string blob = json::parse(up->body)["blobId"];
  // Kept for two uses: the first mailbox serves as the target of the new objects, and the number
  // of mailboxes is compared again after the refused calls.
  json inbox =
      call(s, token, json::array({json::array({"Mailbox/get", {{"accountId", u.id}}, "m"})}));
  std::string box = inbox["methodResponses"][0][1]["list"][0]["id"];

  // One entry more than announced, all alike (the shape of a store-amplifying call).
  auto many = [](const json& entry) {
    json out = json::object();
    // Runs from c0 up to and including c<limit>, so there is one entry too many.
    for (std::size_t i = 0; i <= limits::kMaxObjectsInSet; ++i)
      out["c" + std::to_string(i)] = entry;
    return out;
  };
  struct Case {
    std::string method;
    json args;
  };
  // The copy and submission entries name an email "M1", though the test has stored no email. The
  // expected error is still requestTooLarge, so the count has to be judged before the entries are
  // looked at.
  const std::vector<Case> cases = {
      {"Email/import",
       {{"accountId", u.id}, {"emails", many({{"blobId", blob}, {"mailboxIds", {{box, true}}}})}}},
      {"Email/copy",
       {{"fromAccountId", u.id},
        {"accountId", u.id},
        {"create", many({{"id", "M1"}, {"mailboxIds", {{box, true}}}})}}},
      {"Email/set", {{"accountId", u.id}, {"create", many({{"mailboxIds", {{box, true}}}})}}},
      {"Mailbox/set", {{"accountId", u.id}, {"create", many({{"name", "n"}})}}},
      {"EmailSubmission/set",
       {{"accountId", u.id}, {"create", many({{"emailId", "M1"}, {"identityId", u.id}})}}},
      {"Contact/set", {{"accountId", u.id}, {"create", many({{"name", "n"}})}}},
      {"Category/set", {{"accountId", u.id}, {"create", many({{"name", "n"}})}}},
  };
  // Contacts, categories and submission have capabilities of their own, so kUsing would not do
  // here.
  const json all = {"urn:ietf:params:jmap:core", "urn:ietf:params:jmap:mail",
                    "urn:ietf:params:jmap:submission", "urn:ietf:params:jmap:contacts",
                    "urn:kiv:params:jmap:categories"};
  for (const auto& k : cases) {
    auto r = c->Post(
        "/jmap/api",
        json{{"using", all}, {"methodCalls", json::array({json::array({k.method, k.args, "x"})})}}
            .dump(),
        "application/json");
    ASSERT_TRUE(r) << k.method;
    ASSERT_EQ(r->status, 200) << k.method << ": " << r->body.substr(0, 300);
    // The request holds one call, so its answer is the first.
    json answer = json::parse(r->body)["methodResponses"][0];
    EXPECT_EQ(answer[0], "error") << k.method << ": " << answer.dump().substr(0, 300);
    EXPECT_EQ(answer[1]["type"], "requestTooLarge")
        << k.method << ": " << answer.dump().substr(0, 300);
  }
  // Nothing was stored by any of them.
  json q = call(s, token,
                json::array({json::array({"Email/query", {{"accountId", u.id}}, "q"}),
                             json::array({"Mailbox/get", {{"accountId", u.id}}, "m"})}));
  EXPECT_EQ(q["methodResponses"][0][1]["ids"].size(), 0u) << q.dump().substr(0, 300);
  // Compared with the count taken earlier, not with zero, because the account has mailboxes from
  // the start.
  EXPECT_EQ(q["methodResponses"][1][1]["list"].size(),
            inbox["methodResponses"][0][1]["list"].size());
  // At the limit itself a call is taken.
  json fits = json::object();
  // With < there are exactly as many entries as allowed. All use the same blob, and each must
  // still give an email of its own.
  for (std::size_t i = 0; i < limits::kMaxObjectsInSet; ++i)
    fits["c" + std::to_string(i)] = json{{"blobId", blob}, {"mailboxIds", {{box, true}}}};
  json imported = call(
      s, token,
      json::array({json::array({"Email/import", {{"accountId", u.id}, {"emails", fits}}, "i"})}));
  EXPECT_EQ(imported["methodResponses"][0][0], "Email/import") << imported.dump().substr(0, 300);
  // Checking "created" matters: a call that was accepted but failed for each entry would pass the
  // check on the method name.
  EXPECT_EQ(imported["methodResponses"][0][1]["created"].size(), limits::kMaxObjectsInSet);
}

// A call may take its ids from the answer to an earlier call. Five of the six calls here are about
// such references: three that cannot be used, and a last one, "fine", that must work, with the
// "good" call it draws on.
TEST(Hardening, ResultReferencesAreBounded) {
  TestServer s;
  User u = s.add_user("refs");
  std::string token = token_for(s, u);
  // Builds the reference object: the id of the earlier call, the name its answer must have, and
  // the path of the value inside that answer.
  auto ref = [](const std::string& of, const std::string& name, const std::string& path) {
    return json{{"resultOf", of}, {"name", name}, {"path", path}};
  };
  // "toError" points at an answer that exists, is named "error" and has a /type, yet it must be
  // refused. "missing" names a call id that was never used. "long" has a path of 20,000 slashes.
  // In "fine", the * goes through the list and collects the id of each mailbox.
  json r = call(
      s, token,
      json::array(
          {json::array({"Mailbox/get", {{"accountId", "nobody"}}, "bad"}),
           json::array({"Mailbox/get",
                        {{"accountId", u.id}, {"#ids", ref("bad", "error", "/type")}},
                        "toError"}),
           json::array({"Mailbox/get",
                        {{"accountId", u.id}, {"#ids", ref("none", "Mailbox/get", "/ids")}},
                        "missing"}),
           json::array({"Mailbox/get", {{"accountId", u.id}}, "good"}),
           json::array({"Mailbox/get",
                        {{"accountId", u.id},
                         {"#ids", ref("good", "Mailbox/get", std::string(20'000, '/'))}},
                        "long"}),
           json::array({"Mailbox/get",
                        {{"accountId", u.id}, {"#ids", ref("good", "Mailbox/get", "/list/*/id")}},
                        "fine"})}));
  const auto& responses = r["methodResponses"];
  ASSERT_EQ(responses.size(), 6u);
  EXPECT_EQ(responses[0][0], "error");
  // Positions 1, 2 and 4 are "toError", "missing" and "long"; position 3 is the plain call "good".
  for (int i : {1, 2, 4}) {
    EXPECT_EQ(responses[i][0], "error") << responses[i];
    EXPECT_EQ(responses[i][1]["type"], "invalidResultReference") << responses[i];
  }
  EXPECT_EQ(responses[5][0], "Mailbox/get") << responses[5];
}

TEST(Hardening, DataFolderIsPrivate) {
  TestServer s;
  s.add_user("perm", "correct horse", false, "perm@elsewhere.example");
  // Puts a message into the outbox, so there is a file there whose permissions can be checked.
  s.post_json("/reset/request", {{"address", "perm@corp.test"}});
  auto mode = [](const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    // Keeps the nine permission bits and drops the file type, so folders and files can be compared
    // with plain octal values.
    return st.st_mode & 0777;
  };
  EXPECT_EQ(mode(s.dir()), 0700u);
  EXPECT_EQ(mode(s.dir() / "workspace.db"), 0600u);
  EXPECT_EQ(mode(s.dir() / "keys"), 0700u);
  EXPECT_EQ(mode(s.dir() / "keys" / "master.key"), 0600u);
  // Without this the loop below could pass over an empty folder and prove nothing.
  ASSERT_GE(s.outbox_count(), 1u);
  for (auto& e : fs::directory_iterator(s.dir() / "outbox"))
    EXPECT_EQ(mode(e.path()), 0600u) << e.path();
  EXPECT_EQ(mode(s.dir() / "outbox"), 0700u);
}

// While another thread holds the database for two seconds, a request must give up after the 200 ms
// set here and say so, whichever kind of endpoint it reached.
TEST(Hardening, AClientWaitingBehindALongJobGetsA503InsteadOfHanging) {
  TestServer s("none", 60, [](ServerOptions& o) { o.database_wait_ms = 200; });
  User u = s.add_user("waits");
  std::string token = token_for(s, u);
  const std::string jmap_body =
      json{{"using", kUsing},
           {"methodCalls", json::array({json::array({"Mailbox/get", {{"accountId", u.id}}, "m"})})}}
          .dump();
  struct Case {
    const char* what;
    std::function<httplib::Result(httplib::Client&)> send;
  };
  // One case for each kind of request: a JMAP call, a plain read, and a JSON endpoint with a body.
  const Case cases[] = {
      {"JMAP request",
       [&](httplib::Client& c) { return c.Post("/jmap/api", jmap_body, "application/json"); }},
      {"JSON endpoint", [&](httplib::Client& c) { return c.Get("/settings/mail"); }},
      {"JSON endpoint with a body",
       [&](httplib::Client& c) {
         return c.Post("/settings/signature", json{{"signature", "x"}}.dump(), "application/json");
       }},
  };
  for (const auto& c : cases) {
    // A long job (an import, say) holds the database in one write.
    std::promise<void> holding;
    // The promise is fulfilled inside the transaction, so once the wait below returns the database
    // is certain to be held. A fixed sleep would leave that to chance. A promise can be set only
    // once, hence a new one for each case.
    std::thread job([&] {
      s.app().db().transaction([&] {
        holding.set_value();
        std::this_thread::sleep_for(2s);
      });
    });
    holding.get_future().wait();
    auto client = s.client();
    client->set_bearer_token_auth(token);
    auto t0 = std::chrono::steady_clock::now();
    auto r = c.send(*client);
    auto waited = std::chrono::steady_clock::now() - t0;
    // Joined before the first ASSERT: an ASSERT that fails returns from the test, and destroying a
    // thread that is still joinable ends the whole process.
    job.join();
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->status, 503) << c.what << ": " << r->body;
    // Less than the two seconds of the job, so the answer was given while the database was still
    // held and not after it came free.
    EXPECT_LT(waited, 1500ms) << c.what;
    EXPECT_EQ(r->get_header_value("Retry-After"), "1") << c.what;
    // Parsed without exceptions, so an answer that is not JSON shows up as a failed check with its
    // text.
    auto body = json::parse(r->body, nullptr, false);
    ASSERT_TRUE(body.is_object()) << c.what << ": " << r->body;
    EXPECT_NE(body.value("detail", ""), "") << c.what << ": " << r->body;
    // Once the job is done the same request goes through.
    auto again = c.send(*client);
    ASSERT_TRUE(again) << c.what;
    EXPECT_EQ(again->status, 200) << c.what << ": " << again->body;
  }
}

TEST(Hardening, AnOpenKeyFolderIsClosedAtStart) {
  // A data folder from an older version, whose keys/ and key were left open.
  TestServer s("none", 60, [](ServerOptions& o) {
    // The option callback fills the data folder before the server opens it, so the server finds an
    // existing key with wide permissions instead of making its own.
    fs::path keys = fs::path(o.data_dir) / "keys";
    fs::create_directories(keys);
    fs::permissions(keys, fs::perms(0755));
    std::ofstream(keys / "master.key", std::ios::binary) << std::string(32, 'k');
    // Set explicitly, because the mode of a newly written file depends on the umask of whoever
    // runs the tests.
    fs::permissions(keys / "master.key", fs::perms(0644));
  });
  auto mode = [](const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
  };
  // Both the folder and the key that was already in it have to be tightened; a check made only on
  // creation would miss them.
  EXPECT_EQ(mode(s.dir() / "keys"), 0700u);
  EXPECT_EQ(mode(s.dir() / "keys" / "master.key"), 0600u);
  EXPECT_TRUE(healthy(s));
}

// The Host header and redirect_uri name the same foreign origin. A server that worked out its own
// address from the Host header would find them in agreement and send the sign-in code there.
TEST(Hardening, SignInRedirectDoesNotTrustTheHostHeader) {
  TestServer s;
  s.add_user("host");
  auto c = s.client();
  httplib::Headers headers = {{"Host", "evil.example"}};
  auto pkce = make_pkce();
  // Name and password are right, so the 400 can only come from the redirect address.
  httplib::Params form = {{"response_type", "code"},
                          {"client_id", "web"},
                          {"redirect_uri", "http://evil.example/auth/callback"},
                          {"code_challenge", pkce.challenge},
                          {"code_challenge_method", "S256"},
                          {"username", "host@corp.test"},
                          {"password", "correct horse"}};
  auto r = c->Post("/oauth/authorize", headers, form);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400) << r->body;
  // An absent header reads as an empty string: the browser must not be sent anywhere.
  EXPECT_EQ(r->get_header_value("Location"), "");
  // The server's own origin still works, also as "localhost".
  EXPECT_EQ(authorize(s, "host@corp.test", "correct horse", "", make_pkce()).status, 302);
  EXPECT_EQ(authorize(s, "host@corp.test", "correct horse", "", make_pkce(),
                      "http://localhost:" + std::to_string(s.port()) + "/auth/callback")
                .status,
            302);
}

TEST(Hardening, SignInFailuresCountPerAccountAcrossAliases) {
  TestServer s;
  User u = s.add_user("owner");
  s.app().users().add_alias(u.id, "alias@corp.test");
  // Even rounds use the alias and odd rounds the main address. Each name alone gets only about
  // half of the failures, so the 429 below comes only if both count towards the same account.
  for (int i = 0; i < limits::kSignInMaxFailuresPerAccountAndAddress; ++i) {
    auto typed = i % 2 ? "owner@corp.test" : "alias@corp.test";
    EXPECT_EQ(authorize(s, typed, "wrong", "", make_pkce()).status, 401);
  }
  // The alias gave no extra tries.
  EXPECT_EQ(authorize(s, "alias@corp.test", "wrong", "", make_pkce()).status, 429);
  // Even the right password is refused now; otherwise a guesser would still learn when a guess was
  // right.
  EXPECT_EQ(authorize(s, "owner@corp.test", "correct horse", "", make_pkce()).status, 429);
  // The owner on another address still signs in, only slowed down.
  auto pkce = make_pkce();
  // The raw client can choose its source address. The failures above were counted for the account
  // together with the client's address, so this one starts without them.
  RawClient raw(s.port(), "127.0.0.2");
  // Encoded by hand as a form: %40 is the @ and + is the space in the password.
  std::string form =
      "response_type=code&client_id=web&redirect_uri=" +
      httplib::detail::encode_query_param(s.redirect_uri()) + "&code_challenge=" + pkce.challenge +
      "&code_challenge_method=S256&username=owner%40corp.test&password=correct+horse";
  raw.send(
      "POST /oauth/authorize HTTP/1.1\r\nHost: x\r\nContent-Type: "
      "application/x-www-form-urlencoded\r\nContent-Length: " +
      std::to_string(form.size()) + "\r\n\r\n" + form);
  // A long timeout, because the sign-in is slowed down on purpose after the failures.
  std::string answer = raw.read(15s, "\r\n\r\n");
  EXPECT_EQ(answer.rfind("HTTP/1.1 302", 0), 0u) << answer;
}

// Two limits are tested in turn, both from one client: first many sign-ups that share a recovery
// address, then many with a different one each.
TEST(Hardening, SignUpCodesAreLimitedPerRecoveryAndClientAddress) {
  TestServer s;
  // Mail is counted as a difference from this number, so anything already in the outbox does not
  // matter.
  std::size_t before = s.outbox_count();
  int accepted = 0;
  for (int i = 0; i < 20; ++i) {
    auto [status, body] =
        s.post_json("/signup/begin", {{"address", "new" + std::to_string(i) + "@join.test"},
                                      {"recoveryEmail", "victim@elsewhere.example"}});
    if (status == 200) {
      ++accepted;
    } else {
      EXPECT_EQ(status, 429) << body;
    }
  }
  EXPECT_EQ(accepted, limits::kCodeSendsPerRecoveryAddress);
  // Each accepted request sent one message and the refused ones sent none.
  EXPECT_EQ(s.outbox_count() - before,
            static_cast<std::size_t>(limits::kCodeSendsPerRecoveryAddress));
  // Different recovery addresses from one client are limited too.
  int more = 0;
  for (int i = 0; i < 20; ++i) {
    auto [status, body] = s.post_json(
        "/signup/begin", {{"address", "other" + std::to_string(i) + "@join.test"},
                          {"recoveryEmail", "r" + std::to_string(i) + "@elsewhere.example"}});
    if (status == 200) ++more;
  }
  // Both loops count together towards the limit for the client. Only accepted requests use it up:
  // the ones refused in the first loop are not part of the sum.
  EXPECT_EQ(accepted + more, limits::kCodeSendsPerClientAddress);
}

}  // namespace
}  // namespace workspace::testing

namespace workspace::testing {
namespace {

// Runs the server program through the shell and returns its exit code with the text of one output
// stream. The order of the redirections matters: "2>&1 >/dev/null" first points stderr at the pipe
// and then discards stdout, while the other way round both would be discarded.
std::pair<int, std::string> run_server(const std::string& args, const std::string& stream) {
  std::string command = std::string(WORKSPACE_SERVER_BIN) + " " + args + " " +
                        (stream == "stderr" ? "2>&1 >/dev/null" : "2>/dev/null");
  FILE* p = ::popen(command.c_str(), "r");
  std::string out;
  char buf[512];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  // The output has been read to its end by now, so the program cannot be stuck on a full pipe
  // while this waits for it. The result is a wait status, from which the exit code still has to be
  // taken.
  int status = ::pclose(p);
  return {WEXITSTATUS(status), out};
}

TEST(ServerFlags, HelpPrintsTheFlagsAndUnknownFlagsGetItOnStderr) {
  auto [code, out] = run_server("--help", "stdout");
  EXPECT_EQ(code, 0);
  for (const char* flag : {"--http-listen", "--https-listen", "--data", "--dist", "--public-url",
                           "--seed", "--access-token-ttl", "--help"})
    EXPECT_NE(out.find(flag), std::string::npos) << flag;
  // A wrong flag must fail, be named in the message, and bring the list of flags with it, all on
  // stderr.
  auto [bad_code, err] = run_server("--no-such-flag", "stderr");
  EXPECT_NE(bad_code, 0);
  EXPECT_NE(err.find("--no-such-flag"), std::string::npos) << err;
  EXPECT_NE(err.find("--access-token-ttl"), std::string::npos) << err;
}

}  // namespace
}  // namespace workspace::testing

namespace workspace::testing {
namespace {

TEST(Hardening, TlsListenerServesThroughTheSameConnectionLayer) {
  auto dir = fresh_dir("tls");
  ServerOptions o;
  // Port 0 lets the system choose a free port, so tests can run side by side; https_port() tells
  // which one it was.
  o.http_listen = "127.0.0.1:0";
  o.https_listen = "127.0.0.1:0";
  o.data_dir = dir.string();
  WorkspaceServer server(o);
  server.start();
  httplib::SSLClient c("127.0.0.1", server.https_port());
  // The client trusts only the CA file found in the server's data folder and checks the
  // certificate against it, so a connection also proves that the two belong together.
  c.set_ca_cert_path((dir / "tls" / "ca.pem").c_str());
  c.enable_server_certificate_verification(true);
  c.set_read_timeout(5, 0);
  for (int i = 0; i < 3; ++i) {  // one connection, kept alive
    auto r = c.Get("/healthz");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "{}");
  }
  // Bodies are judged before the handshake's data is read further.
  auto big = c.Post("/jmap/api", std::string(100, 'x'), "application/json");
  ASSERT_TRUE(big);
  // The same answer as over plain HTTP: without a token the request is refused.
  EXPECT_EQ(big->status, 401);
  // A client that never starts the handshake does not hold the server.
  RawClient silent(server.https_port());
  auto r = c.Get("/healthz");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  // Stopped before its data folder is removed. The error code keeps a failed removal from throwing
  // and failing the test.
  server.stop();
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace workspace::testing
