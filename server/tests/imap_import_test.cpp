// Mail import from a real IMAP server (Dovecot, started by the test on
// loopback): folders, flags, dates, an 8-bit message and a large attachment;
// later imports, plain and over STARTTLS, that find nothing new; a wrong
// password; a certificate that cannot be verified; a cancel while the server
// does not answer; a hostile server that sends far more than it announces;
// and the refusal of local targets when the server was not started to allow
// them.

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <thread>

#include "dovecot_server.h"
#include "imports/imap_client.h"
#include "mail/service.h"
#include "oauth/tokens.h"
#include "scripted_imap_peer.h"
#include "test_server.h"

using nlohmann::json;
using workspace::testing::DovecotServer;
using workspace::testing::ScriptedImapPeer;
using workspace::testing::TestServer;

namespace {

constexpr std::int64_t kJan2024 = 1704103200;  // 2024-01-01 10:00:00 UTC

std::string message(const std::string& id, const std::string& subject, const std::string& body,
                    const std::string& extra = "") {
  return "From: Sender <sender@remote.example>\r\nTo: importer@remote.test\r\nSubject: " + subject +
         "\r\nMessage-ID: <" + id + ">\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n" + extra +
         "\r\n" + body;
}

std::string large_attachment_message() {
  std::string b64;
  const std::string line(76, 'Q');
  for (int i = 0; i < 40000; ++i) b64 += line + "\r\n";  // about 3 MB
  return message("big@remote.example", "Plans attached", "",
                 "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=XX\r\n") +
         "--XX\r\nContent-Type: text/plain\r\n\r\nSee the plans.\r\n--XX\r\n"
         "Content-Type: application/octet-stream\r\nContent-Disposition: attachment; "
         "filename=plans.bin\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
         b64 + "--XX--\r\n";
}

// A client of `server` signed in as a new user, "mover".
httplib::Client new_user_client(TestServer& server) {
  auto user = server.add_user("mover");
  auto token = workspace::oauth::issue_new_family(server.app(), user, "web", "openid email profile",
                                                  "", server.base())
                   .access_token;
  httplib::Client c("127.0.0.1", server.port());
  c.set_bearer_token_auth(token);
  return c;
}

class ImapImportTest : public ::testing::Test {
 protected:
  ImapImportTest()
      : server_("none", 60, [this](workspace::ServerOptions& o) {
          o.allow_private_imports = true;
          o.import_ca_file = dovecot_.certificate().string();
        }) {}
  void SetUp() override {
    user_ = server_.add_user("mover");
    token_ = workspace::oauth::issue_new_family(server_.app(), user_, "web", "openid email profile",
                                                "", server_.base())
                 .access_token;
  }
  httplib::Client client() {
    httplib::Client c("127.0.0.1", server_.port());
    c.set_bearer_token_auth(token_);
    c.set_read_timeout(120);
    return c;
  }
  std::pair<int, json> start(int port, const std::string& password = DovecotServer::kPassword,
                             const std::string& host = "localhost") {
    auto r = client().Post("/import/imap",
                           json{{"host", host},
                                {"port", port},
                                {"username", DovecotServer::kUser},
                                {"password", password}}
                               .dump(),
                           "application/json");
    EXPECT_TRUE(r);
    if (!r) return {0, json()};
    return {r->status, json::parse(r->body, nullptr, false)};
  }
  workspace::mail::MailStore& store() { return workspace::mail::service(server_.app()).store(); }
  // Subjects of the messages in one of the account's folders.
  std::vector<workspace::mail::EmailRow> in_folder(const std::string& mailbox_id) {
    workspace::mail::EmailQuery q;
    q.in_mailbox = mailbox_id;
    q.ascending = true;
    q.limit = 1000;
    return store().emails(store().query(user_.id, q).ids);
  }
  std::optional<std::string> folder_named(const std::string& name,
                                          const std::optional<std::string>& parent) {
    for (const auto& m : store().mailboxes(user_.id))
      if (m.name == name && m.parent_id == parent) return m.id;
    return std::nullopt;
  }

  DovecotServer dovecot_;
  TestServer server_;
  workspace::User user_;
  std::string token_;
};

TEST_F(ImapImportTest, CopiesFoldersFlagsAndDatesThenFindsNothingNew) {
  dovecot_.add_message("", message("m1@remote.example", "Read and flagged", "one\r\n"), "FS",
                       kJan2024);
  dovecot_.add_message("", message("m2@remote.example", "Still unread", "two\r\n"), "",
                       kJan2024 + 60);
  dovecot_.add_message("", message("m3@remote.example", "Forwarded", "three\r\n"), "Sa",
                       kJan2024 + 120);
  const std::string eight_bit =
      "Gr\xc3\xbc\xc3\x9f"
      "e aus K\xc3\xb6ln \xe2\x80\x94 \xe2\x82\xac 5\r\n";
  dovecot_.add_message("",
                       message("m4@remote.example", "8-bit", eight_bit,
                               "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
                               "Content-Transfer-Encoding: 8bit\r\n"),
                       "S", kJan2024 + 180);
  dovecot_.add_message("Sent", message("s1@remote.example", "My reply", "ok\r\n"), "RS",
                       kJan2024 + 240);
  dovecot_.add_message("Spam", message("j1@remote.example", "Win", "spam\r\n"), "S", kJan2024);
  dovecot_.add_message("Projects/2024", large_attachment_message(), "S", kJan2024 + 300);
  dovecot_.add_folder("Empty");

  auto [status, body] = start(dovecot_.imaps_port());
  ASSERT_EQ(status, 200) << body.dump();
  EXPECT_EQ(body["imported"], 7);
  EXPECT_EQ(body["skipped"], 0);

  auto inbox = in_folder(*store().mailbox_by_role(user_.id, "inbox"));
  ASSERT_EQ(inbox.size(), 4u);
  EXPECT_EQ(inbox[0].subject, "Read and flagged");
  EXPECT_EQ(inbox[0].keywords, (std::set<std::string>{"$seen", "$flagged"}));
  EXPECT_EQ(inbox[0].received_at, kJan2024);
  EXPECT_EQ(inbox[1].keywords, std::set<std::string>{});
  EXPECT_EQ(inbox[2].keywords, (std::set<std::string>{"$seen", "$forwarded"}));
  auto raw = store().raw(inbox[3].id);
  ASSERT_TRUE(raw);
  EXPECT_NE(raw->find(eight_bit), std::string::npos);

  auto sent = in_folder(*store().mailbox_by_role(user_.id, "sent"));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].keywords, (std::set<std::string>{"$seen", "$answered"}));
  EXPECT_EQ(in_folder(*store().mailbox_by_role(user_.id, "junk")).size(), 1u);

  auto projects = folder_named("Projects", std::nullopt);
  ASSERT_TRUE(projects);
  auto year = folder_named("2024", projects);
  ASSERT_TRUE(year);
  auto big = in_folder(*year);
  ASSERT_EQ(big.size(), 1u);
  EXPECT_TRUE(big[0].has_attachment);
  EXPECT_GT(big[0].size, 3'000'000);
  EXPECT_TRUE(folder_named("Empty", std::nullopt).has_value());

  // Reading the unread message did not leave it read on its server.
  workspace::imports::Cancellation never;
  workspace::imports::ImapClient check(
      {"localhost", dovecot_.imaps_port(), "127.0.0.1", DovecotServer::kUser,
       DovecotServer::kPassword, dovecot_.certificate().string()},
      never);
  for (const auto& m : check.messages("INBOX"))
    if (m.uid == 2) {
      EXPECT_EQ(m.flags.count("\\Seen"), 0u);
    }

  // The second run, over STARTTLS this time, finds everything already here.
  auto [status2, body2] = start(dovecot_.starttls_port());
  ASSERT_EQ(status2, 200) << body2.dump();
  EXPECT_EQ(body2["imported"], 0);
  EXPECT_EQ(body2["skipped"], 7);

  auto progress = client().Get("/import/imap/status");
  ASSERT_TRUE(progress);
  json p = json::parse(progress->body);
  EXPECT_EQ(p["state"], "done");
  EXPECT_EQ(p["done"], p["total"]);
}

TEST_F(ImapImportTest, RefusalsCarryADetailForTheUser) {
  dovecot_.add_message("", message("x@remote.example", "x", "x\r\n"), "S", kJan2024);
  struct Case {
    const char* what;
    std::function<std::pair<int, json>()> run;
    int status;
    const char* detail_part;
  };
  std::vector<Case> cases = {
      // What the user typed: theirs to mend, so no gateway error.
      {"wrong password", [&] { return start(dovecot_.imaps_port(), "not it"); }, 400,
       "refused the sign-in"},
      {"wrong password over STARTTLS", [&] { return start(dovecot_.starttls_port(), "not it"); },
       400, "refused the sign-in"},
      {"nobody listening",
       [&] {
         // The STARTTLS port speaks IMAP without TLS first; a closed port answers nothing.
         return start(1);
       },
       502, "Couldn't reach"},
      {"missing password", [&] { return start(dovecot_.imaps_port(), ""); }, 400, "password"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto [status, body] = c.run();
    EXPECT_EQ(status, c.status) << body.dump();
    ASSERT_TRUE(body.contains("detail"));
    EXPECT_NE(body["detail"].get<std::string>().find(c.detail_part), std::string::npos)
        << body["detail"];
  }
  EXPECT_EQ(store().mailboxes(user_.id).size(), 8u);
  EXPECT_TRUE(in_folder(*store().mailbox_by_role(user_.id, "inbox")).empty());
}

TEST(ImapImportChecks, CertificateThatCannotBeVerifiedIsRefused) {
  DovecotServer dovecot;
  dovecot.add_message("", "Subject: x\r\nMessage-ID: <c@x>\r\n\r\nx\r\n", "S", kJan2024);
  // Allowed to reach loopback, but trusting only the system's certificates.
  TestServer server("none", 60,
                    [](workspace::ServerOptions& o) { o.allow_private_imports = true; });
  auto c = new_user_client(server);
  c.set_read_timeout(60);
  auto r = c.Post("/import/imap",
                  json{{"host", "localhost"},
                       {"port", dovecot.imaps_port()},
                       {"username", DovecotServer::kUser},
                       {"password", DovecotServer::kPassword}}
                      .dump(),
                  "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 502);
  EXPECT_NE(json::parse(r->body)["detail"].get<std::string>().find("certificate"),
            std::string::npos)
      << r->body;
}

// Without the allow flag, no loopback spelling is reached.
TEST(ImapImportChecks, LocalTargetsAreRefusedByDefault) {
  TestServer server;
  auto c = new_user_client(server);
  for (const char* host :
       {"127.0.0.1", "localhost", "::1", "[::1]", "::ffff:127.0.0.1", "0.0.0.0"}) {
    SCOPED_TRACE(host);
    auto r =
        c.Post("/import/imap",
               json{{"host", host}, {"port", 993}, {"username", "u"}, {"password", "p"}}.dump(),
               "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
    EXPECT_NE(r->body.find("local or private network"), std::string::npos) << r->body;
  }
  auto bad = c.Post("/import/imap",
                    json{{"host", "a b\r\nc"}, {"username", "u"}, {"password", "p"}}.dump(),
                    "application/json");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
}

TEST_F(ImapImportTest, CancelStopsTheRunningImport) {
  constexpr int kMessages = 300;
  for (int i = 0; i < kMessages; ++i)
    dovecot_.add_message("",
                         message("bulk" + std::to_string(i) + "@remote.example",
                                 "Bulk " + std::to_string(i), "body\r\n"),
                         "S", kJan2024 + i);
  std::pair<int, json> result;
  std::thread running([&] { result = start(dovecot_.imaps_port()); });
  // Whatever happens below, the peer runs again and the request ends before the test does.
  struct Finally {
    std::function<void()> run;
    ~Finally() { run(); }
  } ending{[&] {
    if (!running.joinable()) return;
    client().Post("/import/imap/cancel", "", "application/json");
    dovecot_.resume();
    running.join();
  }};

  // Once the first messages are in, freeze the peer: from then on the
  // import can only wait on it, so it is surely still running when cancelled.
  for (;;) {
    auto s = client().Get("/import/imap/status");
    ASSERT_TRUE(s);
    json p = json::parse(s->body);
    ASSERT_NE(p["state"], "done") << "the import ended before it could be cancelled";
    ASSERT_NE(p["state"], "failed") << p.dump();
    if (p["state"] == "running" && p["done"] >= 1) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  dovecot_.pause();
  auto asked = std::chrono::steady_clock::now();
  auto cancel = client().Post("/import/imap/cancel", "", "application/json");
  ASSERT_TRUE(cancel);
  EXPECT_EQ(json::parse(cancel->body)["cancelled"], true);
  running.join();
  // The cancel ends the wait for the frozen server at once, not when that
  // wait would have timed out.
  auto waited = std::chrono::steady_clock::now() - asked;
  EXPECT_LT(waited, std::chrono::seconds(10));
  dovecot_.resume();

  EXPECT_EQ(result.first, 409) << result.second.dump();
  EXPECT_NE(result.second["detail"].get<std::string>().find("cancelled"), std::string::npos);
  auto s = json::parse(client().Get("/import/imap/status")->body);
  EXPECT_EQ(s["state"], "cancelled");
  EXPECT_GE(s["imported"].get<int>(), 1);
  EXPECT_LT(s["imported"].get<int>(), kMessages);
  // What was copied before the cancel stays, and only that.
  EXPECT_EQ(static_cast<int>(in_folder(*store().mailbox_by_role(user_.id, "inbox")).size()),
            s["imported"].get<int>());

  // A new import carries on where the cancelled one stopped.
  auto [status, body] = start(dovecot_.imaps_port());
  ASSERT_EQ(status, 200) << body.dump();
  EXPECT_EQ(body["imported"].get<int>() + body["skipped"].get<int>(), kMessages);
  EXPECT_EQ(body["skipped"], s["imported"]);
  EXPECT_EQ(in_folder(*store().mailbox_by_role(user_.id, "inbox")).size(),
            static_cast<std::size_t>(kMessages));
}

TEST_F(ImapImportTest, ImportingAgainPlainOrOverStartTlsBringsNothingTwice) {
  dovecot_.add_message("", message("again1@remote.example", "With an id", "one\r\n"), "S",
                       kJan2024);
  // Messages without a Message-ID are known by where they came from.
  dovecot_.add_message("", "From: a@remote.example\r\nSubject: No id\r\n\r\ntwo\r\n", "S",
                       kJan2024 + 60);
  dovecot_.add_message("", "From: a@remote.example\r\nSubject: No id\r\n\r\ntwo\r\n", "",
                       kJan2024 + 61);
  dovecot_.add_message("Lists", "From: list@remote.example\r\nSubject: Digest\r\n\r\nd\r\n", "S",
                       kJan2024 + 120);
  auto count_all = [&] {
    auto lists = folder_named("Lists", std::nullopt);
    return in_folder(*store().mailbox_by_role(user_.id, "inbox")).size() +
           (lists ? in_folder(*lists).size() : 0);
  };

  struct Run {
    const char* what;
    int port;
    int imported, skipped;
  };
  const Run runs[] = {
      {"first, over STARTTLS", dovecot_.starttls_port(), 4, 0},
      {"again, TLS from the start", dovecot_.imaps_port(), 0, 4},
      {"again, over STARTTLS", dovecot_.starttls_port(), 0, 4},
  };
  for (const auto& r : runs) {
    SCOPED_TRACE(r.what);
    auto [status, body] = start(r.port);
    ASSERT_EQ(status, 200) << body.dump();
    EXPECT_EQ(body["imported"], r.imported);
    EXPECT_EQ(body["skipped"], r.skipped);
    EXPECT_EQ(count_all(), 4u);
  }

  // What arrived since is all a later run brings.
  dovecot_.add_message("", "From: a@remote.example\r\nSubject: New\r\n\r\nnew\r\n", "S",
                       kJan2024 + 300);
  auto [status, body] = start(dovecot_.imaps_port());
  ASSERT_EQ(status, 200) << body.dump();
  EXPECT_EQ(body["imported"], 1);
  EXPECT_EQ(body["skipped"], 4);
  EXPECT_EQ(count_all(), 5u);
}

// A server announces ten bytes for a message and sends 60 MB: the message is
// read only up to the cap, never held whole in memory, and left out; the
// messages around it are imported.
TEST_F(ImapImportTest, AMessageLargerThanAnnouncedIsLeftOutAndTheImportGoesOn) {
  auto header = [](const std::string& id) {
    return "From: peer@remote.example\r\nSubject: " + id + "\r\nMessage-ID: <" + id +
           "@peer.example>\r\n\r\n";
  };
  constexpr std::size_t kSent = 60u * 1024 * 1024;
  ScriptedImapPeer peer(
      dovecot_.certificate(), dovecot_.certificate().parent_path() / "key.pem",
      {{header("before"), 100, 150}, {header("liar"), kSent, 10}, {header("after"), 100, 150}});
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  auto [status, body] = start(peer.port());
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  ASSERT_EQ(status, 200) << body.dump();
  EXPECT_EQ(body["imported"], 2);
  EXPECT_EQ(body["tooLarge"], 1);
  auto inbox = in_folder(*store().mailbox_by_role(user_.id, "inbox"));
  ASSERT_EQ(inbox.size(), 2u);
  EXPECT_EQ(inbox[0].subject, "before");
  EXPECT_EQ(inbox[1].subject, "after");
  for (const auto& m : inbox) EXPECT_LT(m.size, 1000);
  // ru_maxrss is in kilobytes: the peak grew by far less than what was sent.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 30 * 1024)
      << "peak grew by " << (after.ru_maxrss - before.ru_maxrss) / 1024 << " MB";
  std::cout << "peak memory grew by " << (after.ru_maxrss - before.ru_maxrss) / 1024
            << " MB while the peer sent " << peer.body_bytes_sent() / (1024 * 1024)
            << " MB of one message\n";
}

// What the server says about a folder is received data: only a well-formed
// MESSAGES count in the attribute list is taken.
TEST(ImapResponses, StatusCountComesFromTheAttributeList) {
  struct Case {
    const char* response;
    std::optional<std::int64_t> count;
  };
  const Case cases[] = {
      {"* STATUS INBOX (MESSAGES 301)\r\n", 301},
      {"* STATUS \"Old (MESSAGES 9)\" (MESSAGES 4)\r\n", 4},
      {"* STATUS Sent (UIDNEXT 8 messages 0)\r\n", 0},
      {"* OK [UNSEEN 1]\r\n* STATUS Spam (MESSAGES 12)\r\n", 12},
      {"* STATUS INBOX (MESSAGES -1)\r\n", std::nullopt},
      {"* STATUS INBOX (MESSAGES 99999999999)\r\n", std::nullopt},
      {"* STATUS INBOX (UIDNEXT 5)\r\n", std::nullopt},
      {"* LIST (\\HasNoChildren) \"/\" INBOX\r\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.response);
    EXPECT_EQ(workspace::imports::parse_status_messages(c.response), c.count);
  }
}

}  // namespace
