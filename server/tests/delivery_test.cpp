// Delivery and sending through a real server: the stages of local delivery
// run in their one order, and every message the server sends passes the
// outgoing steps.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "delivery/deliver.h"
#include "delivery/outgoing.h"
#include "delivery/pipeline.h"
#include "mail/service.h"
#include "mime/build.h"
#include "mime/message.h"
#include "oauth/tokens.h"
#include "sending_client.h"
#include "test_server.h"

using namespace workspace;
using namespace workspace::testing;
using nlohmann::json;

namespace {

std::string token_for(TestServer& s, const User& u) {
  return oauth::issue_new_family(s.app(), u, "web", "openid email profile", "", s.base())
      .access_token;
}

std::string mail_text(const std::string& from, const std::string& to, const std::string& subject,
                      const std::string& extra = "") {
  return "From: " + from + "\r\nTo: " + to + "\r\nSubject: " + subject + "\r\nMessage-ID: <" +
         subject.substr(0, 5) + "." + std::to_string(subject.size()) + "@example.org>\r\n" + extra +
         "Content-Type: text/plain; charset=utf-8\r\n\r\nHello.\r\n";
}

template <class Fn>
bool eventually(Fn&& done) {
  for (int i = 0; i < 200; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

// What an observer saw at the end of one stage for one copy.
struct Seen {
  std::string who;     // the recipient's local part
  std::string stage;   // stage_name
  std::string folder;  // the chosen mailbox id, else the role
  bool filed = false;
  std::size_t outbox = 0;  // files in the outbox at that moment
};

class DeliveryPipeline : public ::testing::Test {
 protected:
  void SetUp() override {
    carol_ = s_.add_user("carol", "correct horse", true);
    alice_ = s_.add_user("alice");
    bob_ = s_.add_user("bob");
    // Every stage gets an observer after the steps the modules added.
    for (int i = 0; i < delivery::kStageCount; ++i) {
      auto stage = static_cast<delivery::Stage>(i);
      delivery::add_step(s_.app(), stage, [this, stage](App&, delivery::Delivery& d) {
        std::lock_guard lock(mutex_);
        seen_.push_back({d.recipient.email.substr(0, d.recipient.email.find('@')),
                         delivery::stage_name(stage), d.mailbox_id.value_or(d.mailbox_role),
                         d.email_id.has_value(), s_.outbox_count()});
      });
    }
  }

  std::vector<Seen> seen_by(const std::string& who) {
    std::lock_guard lock(mutex_);
    std::vector<Seen> out;
    for (const auto& s : seen_)
      if (s.who == who) out.push_back(s);
    return out;
  }

  int as(const User& u, const std::string& method, const std::string& path, const json& body) {
    httplib::Client c("127.0.0.1", s_.port());
    c.set_bearer_token_auth(token_for(s_, u));
    auto r = method == "PUT" ? c.Put(path, body.dump(), "application/json")
                             : c.Post(path, body.dump(), "application/json");
    return r ? r->status : 0;
  }

  TestServer s_;
  User carol_, alice_, bob_;
  std::mutex mutex_;
  std::vector<Seen> seen_;
};

const std::vector<std::string> kOrder = {"accept", "check_recipient", "block_list", "filters",
                                         "file",   "out_of_office",   "scheduling", "notify"};

std::vector<std::string> stages_of(const std::vector<Seen>& seen) {
  std::vector<std::string> out;
  for (const auto& s : seen) out.push_back(s.stage);
  return out;
}

const Seen& at(const std::vector<Seen>& seen, const std::string& stage) {
  for (const auto& s : seen)
    if (s.stage == stage) return s;
  throw std::runtime_error("no stage " + stage);
}

TEST_F(DeliveryPipeline, ListMailPassesBlockListFiltersFilingAndOutOfOfficeInThatOrder) {
  // A list with Alice and Bob; Alice blocked the sender; Bob files plans
  // into a folder of his and is away.
  httplib::Client admin("127.0.0.1", s_.port());
  admin.set_bearer_token_auth(token_for(s_, carol_));
  auto created = admin.Post("/admin/groups", json{{"name", "Team"}}.dump(), "application/json");
  ASSERT_TRUE(created);
  ASSERT_EQ(created->status, 201) << created->body;
  std::string group = json::parse(created->body)["id"];
  for (const User* u : {&alice_, &bob_})
    ASSERT_EQ(as(carol_, "POST", "/admin/groups/members", {{"groupId", group}, {"userId", u->id}}),
              200);
  ASSERT_EQ(as(carol_, "POST", "/admin/groups/address",
               {{"groupId", group}, {"address", "team@corp.test"}}),
            200);
  ASSERT_EQ(as(alice_, "POST", "/filters/block", {{"email", "x@example.org"}}), 200);
  auto& store = mail::service(s_.app()).store();
  std::string projects = store.create_mailbox(bob_.id, "Projects", std::nullopt);
  json rule = {{"id", "r1"},
               {"name", ""},
               {"match", "all"},
               {"conditions", {{{"field", "subject"}, {"op", "contains"}, {"value", "plans"}}}},
               {"actions", {{{"type", "fileInto"}, {"mailbox", "Projects"}}}},
               {"enabled", true}};
  ASSERT_EQ(as(bob_, "PUT", "/filters", {{"rules", {rule}}}), 200);
  ASSERT_EQ(as(bob_, "POST", "/settings/out-of-office",
               {{"enabled", true}, {"subject", "Away"}, {"message", "Back on Monday."}}),
            200);

  // List mail: every stage, in order, for each member's copy.
  ASSERT_TRUE(delivery::deliver_local(s_.app(), "x@example.org", "team@corp.test",
                                      mail_text("x@example.org", "team@corp.test", "March plans")));
  auto alice = seen_by("alice"), bob = seen_by("bob");
  EXPECT_EQ(stages_of(alice), kOrder);
  EXPECT_EQ(stages_of(bob), kOrder);
  // Alice's block list sends it to junk, and her filters leave junk alone.
  EXPECT_EQ(at(alice, "check_recipient").folder, "inbox");
  EXPECT_EQ(at(alice, "block_list").folder, "junk");
  EXPECT_EQ(at(alice, "filters").folder, "junk");
  EXPECT_FALSE(at(alice, "filters").filed);
  EXPECT_TRUE(at(alice, "file").filed);
  // Bob's rule chose his folder before the copy was filed; list mail gets no
  // automatic answer.
  EXPECT_EQ(at(bob, "block_list").folder, "inbox");
  EXPECT_EQ(at(bob, "filters").folder, projects);
  EXPECT_TRUE(at(bob, "file").filed);
  EXPECT_EQ(at(bob, "out_of_office").outbox, at(bob, "file").outbox);
  mail::EmailQuery in_junk;
  in_junk.in_mailbox = store.mailbox_by_role(alice_.id, "junk");
  EXPECT_EQ(store.query(alice_.id, in_junk).ids.size(), 1u);

  // Mail to Bob himself: filed by his rule first, answered after filing.
  {
    std::lock_guard lock(mutex_);
    seen_.clear();
  }
  ASSERT_TRUE(delivery::deliver_local(s_.app(), "y@example.org", "bob@corp.test",
                                      mail_text("y@example.org", "bob@corp.test", "April plans")));
  bob = seen_by("bob");
  EXPECT_EQ(stages_of(bob), kOrder);
  EXPECT_EQ(at(bob, "filters").folder, projects);
  EXPECT_EQ(at(bob, "out_of_office").outbox, at(bob, "file").outbox + 1);
  EXPECT_EQ(at(bob, "notify").outbox, at(bob, "out_of_office").outbox);
  mail::EmailQuery in_projects;
  in_projects.in_mailbox = projects;
  EXPECT_EQ(store.query(bob_.id, in_projects).ids.size(), 2u);
}

// ---- the outgoing path ---------------------------------------------------------

// The id of the first message in the caller's inbox whose subject has `part`.
std::string in_inbox(const MailCaller& caller, const std::string& part) {
  auto ids = caller.call("Email/query", {{"filter", {{"inMailbox", caller.mailbox("inbox")}}}});
  if (ids.is_null()) return "";
  auto got = caller.call("Email/get", {{"ids", ids["ids"]}, {"properties", {"id", "subject"}}});
  for (const auto& e : got["list"])
    if (e["subject"].get<std::string>().find(part) != std::string::npos) return e["id"];
  return "";
}

const char* origin_name(delivery::Origin origin) {
  static const char* names[] = {"submission",        "auto_reply",   "invitation",
                                "invitation_answer", "account_code", "unsubscribe"};
  return names[static_cast<int>(origin)];
}

TEST(OutgoingPath, AStepSeesAndMayChangeEveryKindOfMessageTheServerSends) {
  TestServer s("none", 86400);
  User alice = s.add_user("alice", "correct horse", false, "alice.private@outside.example");
  User bob = s.add_user("bob");
  MailCaller a{s.port(), token_for(s, alice), alice.id};
  MailCaller b{s.port(), token_for(s, bob), bob.id};
  // The step marks every message; what it saw is kept by origin and subject.
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> seen;
  delivery::add_outgoing_step(s.app(), [&](App&, delivery::OutgoingMessage& m) {
    std::lock_guard lock(mutex);
    seen.emplace_back(origin_name(m.origin), mime::parse_message(m.raw).subject);
    m.raw = mime::prepend_header(m.raw, "X-Outgoing-Step", origin_name(m.origin));
  });
  auto saw = [&](const std::string& origin, const std::string& subject_part) {
    std::lock_guard lock(mutex);
    for (const auto& [o, subject] : seen)
      if (o == origin && subject.find(subject_part) != std::string::npos) return true;
    return false;
  };
  ASSERT_EQ(b.post("/settings/out-of-office",
                   {{"enabled", true}, {"subject", "Away"}, {"message", "Back soon."}}),
            200);

  // A submission to a local and an outside recipient; Bob's absence answers it.
  std::string id = a.draft(alice.email, bob.email, "Now");
  auto sent = a.call(
      "EmailSubmission/set",
      {{"create",
        {{"s",
          {{"emailId", id},
           {"envelope",
            {{"mailFrom", {{"email", alice.email}}},
             {"rcptTo", {{{"email", bob.email}}, {{"email", "far@outside.example"}}}}}}}}}}});
  ASSERT_TRUE(sent.is_object() && sent["created"].contains("s")) << sent.dump();
  // Send-later goes the same way when its time comes.
  std::string later = a.draft(alice.email, "far@outside.example", "Later");
  ASSERT_EQ(a.post("/send-later", {{"emailId", later},
                                   {"envelope", envelope(alice.email, "far@outside.example")},
                                   {"sendAt", s.app().now() + 60}}),
            200);
  s.clock().advance(60);
  ASSERT_TRUE(eventually([&] { return saw("submission", "Later"); }));
  // An invitation to Bob, and his answer.
  json event = {{"summary", "Stand-up"},
                {"startsAt", "2024-09-02T07:00:00.000Z"},
                {"endsAt", "2024-09-02T07:30:00.000Z"},
                {"allDay", false},
                {"timeZone", "Europe/Paris"},
                {"attendees", {bob.email}}};
  ASSERT_EQ(a.post("/calendar/events", event), 201);
  std::string invitation = in_inbox(b, "Invitation");
  ASSERT_FALSE(invitation.empty());
  ASSERT_EQ(b.post("/calendar/invitations/answer",
                   {{"emailId", invitation}, {"answer", "accept"}, {"timeZone", "Europe/Paris"}}),
            200);
  // Sign-up and reset codes.
  ASSERT_EQ(s.post_json("/signup/begin",
                        {{"address", "newbie@join.test"}, {"recoveryEmail", "me@outside.example"}})
                .first,
            200);
  ASSERT_EQ(s.post_json("/reset/request", {{"address", alice.email}}).first, 200);
  // An unsubscribe request by mail.
  ASSERT_TRUE(delivery::deliver_local(
      s.app(), "news@lists.example.org", alice.email,
      mail_text("news@lists.example.org", alice.email, "Weekly news",
                "List-Unsubscribe: <mailto:leave@lists.example.org?subject=remove%20me>\r\n")));
  std::string news = in_inbox(a, "Weekly news");
  ASSERT_FALSE(news.empty());
  ASSERT_EQ(a.post("/jmap/unsubscribe", {{"emailId", news}}), 200);

  EXPECT_TRUE(saw("submission", "Now"));
  EXPECT_TRUE(saw("auto_reply", "Away"));
  EXPECT_TRUE(saw("invitation", "Stand-up"));
  EXPECT_TRUE(saw("invitation_answer", "Stand-up"));
  EXPECT_TRUE(saw("account_code", "verification code"));
  EXPECT_TRUE(saw("account_code", "password reset code"));
  EXPECT_TRUE(saw("unsubscribe", "remove me"));
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen.size(), 8u);
  }

  // What the step wrote is what left: in every outbox file and every copy
  // filed into an inbox.
  std::size_t files = 0;
  for (auto& entry : std::filesystem::directory_iterator(s.dir() / "outbox")) {
    if (entry.path().extension() != ".eml") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("\r\nX-Outgoing-Step: "), std::string::npos) << text.substr(0, 300);
    ++files;
  }
  EXPECT_EQ(files, 5u);  // Now, Later, the two codes, the unsubscribe request
  auto& store = mail::service(s.app()).store();
  for (const User* u : {&alice, &bob})
    for (const auto& email_id : [&] {
           mail::EmailQuery q;
           q.in_mailbox = store.mailbox_by_role(u->id, "inbox");
           return store.query(u->id, q).ids;
         }()) {
      std::string raw = store.raw(email_id).value_or("");
      bool server_made = raw.find("Weekly news") == std::string::npos;
      EXPECT_EQ(raw.rfind("X-Outgoing-Step: ", 0) == 0, server_made) << raw.substr(0, 300);
    }
}

}  // namespace
