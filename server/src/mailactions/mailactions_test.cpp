// The mail JSON endpoints over real HTTP against an in-process server.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "delivery/outgoing.h"
#include "jmap_fixture.h"
#include "mail/service.h"
#include "mailactions/unsubscribe.h"
#include "main/server.h"
#include "util/crypto.h"

namespace workspace {
namespace {

using Json = nlohmann::json;

// Builds a complete raw message with a fresh Message-ID each time. The extra headers are pasted in
// just before Content-Type, so each must end with its own CRLF.
std::string message_from(const std::string& from, const std::string& subject,
                         const std::string& extra_headers = "") {
  return "From: " + from + "\r\nTo: alice@kiv.test\r\nSubject: " + subject + "\r\nMessage-ID: <" +
         crypto::random_id(10) + "@example.org>\r\n" + extra_headers +
         "Content-Type: text/plain; charset=utf-8\r\n\r\nHello.\r\n";
}

// Gives each test its own users, Alice and Bob, so that one can act as the stranger to the other's
// mail. The helpers either write to the store directly or go through HTTP with a user's token.
class MailActions : public testing::ServerFixture {
 protected:
  MailActions() : ServerFixture("mailactions") {}

  void SetUp() override {
    ServerFixture::SetUp();
    alice_ = make_user(kiv_, "alice@kiv.test");
    bob_ = make_user(kiv_, "bob@kiv.test");
  }

  // Puts the message straight into the inbox through the store. The delivery steps do not run, so
  // a block list has no effect on mail added this way.
  std::string add_email(const Account& account, const std::string& raw,
                        std::set<std::string> keywords = {}) {
    mail::NewEmail email;
    email.raw = raw;
    email.mailbox_ids = {box(account, "inbox")};
    email.keywords = std::move(keywords);
    // The time comes from the app's clock, the one the tests move forward, and not from the
    // system.
    email.received_at = app().now();
    return store().add_email(account.id, email);
  }

  httplib::Result post(const Account& as, const std::string& path, const Json& body) {
    // A new client is made for each call and asks the server for its port, so posting also works
    // after restart() has replaced the server.
    httplib::Client client("127.0.0.1", server_->http_port());
    return client.Post(path, {{"Authorization", "Bearer " + as.token}}, body.dump(),
                       "application/json");
  }

  std::vector<std::string> boxes_of(const std::string& email_id) {
    auto email = store().email(email_id);
    // A missing message gives an empty list, so a comparison fails cleanly instead of reading an
    // empty optional.
    return email ? email->mailbox_ids : std::vector<std::string>{};
  }

  // Waits for the snooze timer (it looks about once a second) to settle a case.
  template <class Pred>
  bool eventually(Pred pred) {
    // Up to 100 tries with 50 ms between them, about five seconds in all, which leaves room for
    // several rounds of a timer that looks once a second.
    for (int i = 0; i < 100; ++i) {
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // One last look after the final sleep, so that a change during it still counts.
    return pred();
  }

  Account alice_, bob_;
};

TEST_F(MailActions, FollowUpDateIsStoredAndCleared) {
  std::string id = add_email(alice_, message_from("carol@example.org", "Report"));
  auto res = post(alice_, "/jmap/flag-due", {{"emailId", id}, {"dueAt", 1767225540}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(store().email(id)->flag_due, 1767225540);

  // An explicit null clears the date. Leaving the key out is a different case and is refused with
  // 400, as the next test shows.
  res = post(alice_, "/jmap/flag-due", {{"emailId", id}, {"dueAt", nullptr}});
  EXPECT_EQ(res->status, 200);
  EXPECT_FALSE(store().email(id)->flag_due.has_value());
}

TEST_F(MailActions, RefusesBadRequestsAndOtherPeoplesMail) {
  std::string id = add_email(alice_, message_from("carol@example.org", "Report"));
  struct Case {
    const char* what;
    const Account* as;
    std::string path;
    Json body;
    int status;
  };
  // Each row breaks one rule and leaves the rest of the request valid as far as the check under
  // test. Bob gets 404 for Alice's message, the same as for an id that does not exist, so the
  // answer does not tell him that it is there.
  const std::vector<Case> cases = {
      {"dueAt missing", &alice_, "/jmap/flag-due", {{"emailId", id}}, 400},
      {"dueAt as text", &alice_, "/jmap/flag-due", {{"emailId", id}, {"dueAt", "soon"}}, 400},
      {"dueAt far beyond any date",
       &alice_,
       "/jmap/flag-due",
       {{"emailId", id}, {"dueAt", 1e300}},
       400},
      {"dueAt with a fraction", &alice_, "/jmap/flag-due", {{"emailId", id}, {"dueAt", 1.5}}, 400},
      {"unknown message", &alice_, "/jmap/flag-due", {{"emailId", "m999"}, {"dueAt", 1}}, 404},
      {"another user's message", &bob_, "/jmap/flag-due", {{"emailId", id}, {"dueAt", 1}}, 404},
      {"snooze without ids", &alice_, "/snooze", {{"mailboxId", "b1"}, {"until", 1}}, 400},
      {"snooze of another user's message",
       &bob_,
       "/snooze",
       {{"ids", {id}}, {"mailboxId", box(alice_, "inbox")}, {"until", 1}},
       404},
      {"snooze into a folder of another account",
       &alice_,
       "/snooze",
       {{"ids", {id}}, {"mailboxId", box(bob_, "inbox")}, {"until", 1}},
       404},
      {"block without address", &alice_, "/filters/block", {{"email", "nobody"}}, 400},
      {"unsubscribe without a list header", &alice_, "/jmap/unsubscribe", {{"emailId", id}}, 409},
  };
  for (const auto& c : cases) {
    auto res = post(*c.as, c.path, c.body);
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, c.status) << c.what;
    EXPECT_TRUE(Json::parse(res->body).contains("detail")) << c.what;
  }
  // None of the refused requests may have left a trace: the message is still in the inbox only and
  // has no date.
  EXPECT_EQ(boxes_of(id), std::vector<std::string>{box(alice_, "inbox")});
  EXPECT_FALSE(store().email(id)->flag_due.has_value());

  // This client sends no Authorization header. The body is an empty object, yet the answer is 401
  // and not 400, so the sign-in check comes before the check of the members.
  httplib::Client anonymous("127.0.0.1", server_->http_port());
  auto res = anonymous.Post("/snooze", "{}", "application/json");
  EXPECT_EQ(res->status, 401);
}

TEST_F(MailActions, SnoozedMailComesBackUnreadAtItsTime) {
  // The message starts out read, so the last check proves that waking removed $seen rather than
  // that it was never set.
  std::string id = add_email(alice_, message_from("carol@example.org", "Later"), {"$seen"});
  auto res =
      post(alice_, "/snooze",
           {{"ids", {id}}, {"mailboxId", box(alice_, "inbox")}, {"until", app().now() + 3600}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(boxes_of(id), std::vector<std::string>{box(alice_, "snoozed")});

  // One second past the 3600 asked for. The timer thread does the waking, so the result is polled
  // for instead of checked once.
  clock_->advance(3601);
  EXPECT_TRUE(eventually([&] { return boxes_of(id) == std::vector{box(alice_, "inbox")}; }));
  EXPECT_EQ(store().email(id)->keywords.count("$seen"), 0u);
}

TEST_F(MailActions, SnoozeTimesAreToldOnlyToWhoSeesTheMessage) {
  std::string later = add_email(alice_, message_from("carol@example.org", "Later"));
  std::string awake = add_email(alice_, message_from("carol@example.org", "Now"));
  std::int64_t until = app().now() + 7200;
  ASSERT_EQ(post(alice_, "/snooze",
                 {{"ids", {later}}, {"mailboxId", box(alice_, "inbox")}, {"until", until}})
                ->status,
            200);
  auto res = post(alice_, "/snooze/times", {{"ids", {later, awake, "m999"}}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // Only the snoozed message appears, mapped to its time. The awake one and the unknown id are
  // left out without an error.
  EXPECT_EQ(Json::parse(res->body), Json({{"times", {{later, until}}}}));
  // Another user learns nothing of Alice's mail.
  res = post(bob_, "/snooze/times", {{"ids", {later}}});
  EXPECT_EQ(Json::parse(res->body), Json({{"times", Json::object()}}));

  struct Case {
    const char* what;
    Json body;
  };
  Json too_many = Json::array();
  // 501 ids, one more than the endpoint takes. They need not exist, because the size is checked
  // before any message is looked up.
  for (int i = 0; i < 501; ++i) too_many.push_back("m" + std::to_string(i));
  const std::vector<Case> bad = {
      {"no ids", Json::object()},
      {"ids not a list", {{"ids", "m1"}}},
      {"an id that is no text", {{"ids", {1}}}},
      {"more ids than one screen needs many times over", {{"ids", too_many}}},
  };
  for (const auto& c : bad) {
    res = post(alice_, "/snooze/times", c.body);
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, 400) << c.what;
    EXPECT_TRUE(Json::parse(res->body).contains("detail")) << c.what;
  }
}

TEST_F(MailActions, SnoozeSurvivesARestart) {
  std::string id = add_email(alice_, message_from("carol@example.org", "Later"));
  // The archive is used instead of the inbox, so the test shows that the message returns to the
  // folder named in the request and not to a fixed one.
  std::string archive = box(alice_, "archive");
  store().set_mailboxes(id, {archive});
  auto res = post(alice_, "/snooze",
                  {{"ids", {id}}, {"mailboxId", archive}, {"until", app().now() + 600}});
  ASSERT_EQ(res->status, 200);

  // The first restart comes before the time is due: the message must still be waiting in the
  // snoozed folder.
  restart();
  EXPECT_EQ(boxes_of(id), std::vector<std::string>{box(alice_, "snoozed")});
  clock_->advance(86400);  // the time passed while the server was down
  // The 600 seconds are long over at this start. The folder is checked at once, without polling,
  // so overdue messages have to be back by the time restart() returns.
  restart();
  EXPECT_EQ(boxes_of(id), std::vector<std::string>{archive});
}

TEST_F(MailActions, MovingSnoozedMailOutByHandCancelsTheSnooze) {
  std::string id = add_email(alice_, message_from("carol@example.org", "Later"));
  auto res =
      post(alice_, "/snooze",
           {{"ids", {id}}, {"mailboxId", box(alice_, "inbox")}, {"until", app().now() + 60}});
  ASSERT_EQ(res->status, 200);
  // The move goes through the store and not through the snooze endpoint, so the snoozer has to
  // notice by itself that the message left the snoozed folder.
  store().set_mailboxes(id, {box(alice_, "archive")});
  EXPECT_TRUE(eventually(
      [&] { return app().db().query_one("SELECT COUNT(*) FROM snoozes")->int64(0) == 0; }));
  // Time passes the old due moment and the server starts again. A leftover row would now pull the
  // message into the inbox; it must stay in the archive.
  clock_->advance(120);
  restart();
  EXPECT_EQ(boxes_of(id), std::vector<std::string>{box(alice_, "archive")});
}

TEST_F(MailActions, OneClickUnsubscribeWithoutInternetLandsInTheOutbox) {
  // The message offers both a mailto and a one-click address. One-click wins, so exactly one HTTP
  // request is written and no mail at all.
  std::string id =
      add_email(alice_, message_from("news@example.org", "Weekly",
                                     "List-Unsubscribe: <mailto:leave@example.org>, "
                                     "<https://192.0.2.10/unsub?u=7>\r\n"
                                     "List-Unsubscribe-Post: List-Unsubscribe=One-Click\r\n"));
  auto res = post(alice_, "/jmap/unsubscribe", {{"emailId", id}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 202);
  auto requests = outbox_files(".http");
  ASSERT_EQ(requests.size(), 1u);
  // The stored request is compared byte for byte; the body List-Unsubscribe=One-Click is 26
  // characters long, which is the Content-Length.
  EXPECT_EQ(requests[0],
            "POST /unsub?u=7 HTTP/1.1\r\nHost: 192.0.2.10\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 26\r\n\r\n"
            "List-Unsubscribe=One-Click");
  EXPECT_TRUE(outbox_files(".eml").empty());
}

TEST_F(MailActions, MailtoUnsubscribeSendsTheMessage) {
  // Without one-click the mailto link is used. Its subject is percent-encoded, so remove%20me has
  // to arrive as "remove me", and the sender is the mailbox owner's address.
  std::string id = add_email(
      alice_,
      message_from("news@example.org", "Weekly",
                   "List-Unsubscribe: <mailto:leave@lists.example.org?subject=remove%20me>\r\n"));
  auto res = post(alice_, "/jmap/unsubscribe", {{"emailId", id}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  auto mails = outbox_files(".eml");
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_NE(mails[0].find("X-Envelope-To: leave@lists.example.org"), std::string::npos);
  EXPECT_NE(mails[0].find("Subject: remove me"), std::string::npos);
  EXPECT_NE(mails[0].find("alice@kiv.test"), std::string::npos);
}

TEST_F(MailActions, BlockedSendersGoToJunkOnLaterDeliveries) {
  std::string earlier = add_email(alice_, message_from("pest@example.org", "Before"));
  // Blocked in mixed case while the mail below comes from the lower-case address, so the match
  // depends on both being normalized.
  auto res = post(alice_, "/filters/block", {{"email", "Pest@Example.org"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);

  // Sent through real delivery, where the block list step runs. One message goes to both users,
  // which shows that the list is looked up per recipient.
  delivery::send_outgoing(app(), {delivery::Origin::submission,
                                  "pest@example.org",
                                  {"alice@kiv.test", "bob@kiv.test"},
                                  message_from("Pest <pest@example.org>", "Again")});
  delivery::send_outgoing(app(), {delivery::Origin::submission,
                                  "friend@example.org",
                                  {"alice@kiv.test"},
                                  message_from("friend@example.org", "Hi")});

  auto in = [&](const std::string& account, const std::string& mailbox) {
    mail::EmailQuery q;
    q.in_mailbox = mailbox;
    return store().query(account, q).ids.size();
  };
  EXPECT_EQ(in(alice_.id, box(alice_, "junk")), 1u);
  EXPECT_EQ(in(alice_.id, box(alice_, "inbox")), 2u);  // the earlier one stays, plus the friend's
  EXPECT_EQ(in(bob_.id, box(bob_, "inbox")), 1u);      // only Alice blocked the sender
  EXPECT_EQ(boxes_of(earlier), std::vector<std::string>{box(alice_, "inbox")});
}

TEST_F(MailActions, UnblockingTakesTheSenderOffTheList) {
  ASSERT_EQ(post(alice_, "/filters/block", {{"email", "pest@example.org"}})->status, 200);
  // Again another spelling than the one blocked, so removal must normalize the address just as
  // blocking does.
  auto res = post(alice_, "/filters/unblock", {{"email", "Pest@Example.ORG"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  delivery::send_outgoing(app(), {delivery::Origin::submission,
                                  "pest@example.org",
                                  {"alice@kiv.test"},
                                  message_from("pest@example.org", "Again")});
  mail::EmailQuery q;
  q.in_mailbox = box(alice_, "inbox");
  // The mail sent after unblocking is the only one in the inbox; with the block still in place it
  // would be in junk and this count would be 0.
  EXPECT_EQ(store().query(alice_.id, q).ids.size(), 1u);
  // Unblocking an address not on the list is no error; a text that is no address is.
  EXPECT_EQ(post(alice_, "/filters/unblock", {{"email", "other@example.org"}})->status, 200);
  res = post(alice_, "/filters/unblock", {{"email", "nobody"}});
  EXPECT_EQ(res->status, 400);
  EXPECT_TRUE(Json::parse(res->body).contains("detail"));
}

TEST(UnsubscribeTargets, OnlyHttpsUrlsToPublicAddressesAreContacted) {
  using mailactions::is_public_address;
  using mailactions::parse_https_url;
  EXPECT_FALSE(parse_https_url("http://example.org/u"));
  EXPECT_FALSE(parse_https_url("javascript:alert(1)"));
  EXPECT_FALSE(parse_https_url("https://user@example.org/u"));
  EXPECT_FALSE(parse_https_url("https://example.org:99999/u"));
  // The scheme is accepted in any case, the host is lower-cased, the port is split off, and the
  // fragment #top is dropped while the query stays in the path.
  auto target = parse_https_url("HTTPS://Lists.Example.org:8443/u?id=1#top");
  ASSERT_TRUE(target);
  EXPECT_EQ(target->host, "lists.example.org");
  EXPECT_EQ(target->port, 8443);
  EXPECT_EQ(target->path, "/u?id=1");
  EXPECT_EQ(parse_https_url("https://[2001:db8::1]/x")->host, "2001:db8::1");

  // Covers loopback, private, link-local, shared and documentation ranges in IPv4 and IPv6, plus
  // an IPv4 address wrapped in IPv6. Text that is no address counts as not public.
  for (const char* ip : {"127.0.0.1", "10.1.2.3", "172.20.0.1", "192.168.1.1", "169.254.169.254",
                         "100.64.0.1", "0.0.0.0", "192.0.2.10", "::1", "fd00::1", "fe80::1",
                         "::ffff:127.0.0.1", "2001:db8::1", "not an address"}) {
    EXPECT_FALSE(is_public_address(ip)) << ip;
  }
  for (const char* ip : {"93.184.215.14", "2606:4700::1111"})
    EXPECT_TRUE(is_public_address(ip)) << ip;
}

TEST(UnsubscribeTargets, MailtoLinksGiveRecipientsSubjectAndBody) {
  // Recipients are split at the comma and the encoded space before the second is trimmed. In the
  // values + becomes a space and %21 an exclamation mark; the cc address does not join the
  // recipients.
  auto link =
      mailactions::parse_mailto("MAILTO:a@x.org,%20b@y.org?subject=stop+it&body=bye%21&cc=c@z.org");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->to, (std::vector<std::string>{"a@x.org", "b@y.org"}));
  EXPECT_EQ(link->subject, "stop it");
  EXPECT_EQ(link->body, "bye!");
  // A broken percent escape refuses the whole link, and so does a link without a recipient.
  EXPECT_FALSE(mailactions::parse_mailto("mailto:a@x.org?subject=%zz"));
  EXPECT_FALSE(mailactions::parse_mailto("mailto:?subject=x"));
  // The encoded CR and LF each turn into a space, hence the two spaces after "a". The Bcc text
  // stays part of the subject and cannot begin a header line of its own.
  EXPECT_EQ(mailactions::parse_mailto("mailto:a@x.org?subject=a%0D%0ABcc:%20e@v.org")->subject,
            "a  Bcc: e@v.org");
}

}  // namespace
}  // namespace workspace
