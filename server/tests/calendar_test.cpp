// The calendar endpoints over real HTTP against an in-process server:
// storage, validation, repetition and invitations between two users.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "mail/service.h"
#include "mime/message.h"
#include "oauth/tokens.h"
#include "test_server.h"

namespace workspace::testing {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

struct Reply {
  int status = 0;
  json body;
};

const json kWeekly = {{"summary", "Stand-up"},
                      {"startsAt", "2024-09-02T07:00:00.000Z"},
                      {"endsAt", "2024-09-02T07:30:00.000Z"},
                      {"allDay", false},
                      {"location", "Room 4"},
                      {"recurrence", "FREQ=WEEKLY"},
                      {"timeZone", "Europe/Paris"}};

class Calendar : public ::testing::Test {
 protected:
  void SetUp() override {
    alice_ = s_.add_user("alice");
    bob_ = s_.add_user("bob");
    alice_token_ = token_for(alice_);
    bob_token_ = token_for(bob_);
  }

  std::string token_for(const User& u) {
    return oauth::issue_new_family(s_.app(), u, "web", "openid email profile", "", s_.base())
        .access_token;
  }

  Reply send(const std::string& token, const std::string& method, const std::string& path,
             const json& body = nullptr) {
    auto c = s_.client();
    c->set_bearer_token_auth(token);
    std::string text = body.is_null() ? "" : body.dump();
    httplib::Result r = method == "GET"    ? c->Get(path.c_str())
                        : method == "POST" ? c->Post(path.c_str(), text, "application/json")
                        : method == "PUT"  ? c->Put(path.c_str(), text, "application/json")
                                           : c->Delete(path.c_str());
    if (!r) return {};
    return {r->status, json::parse(r->body, nullptr, false)};
  }

  json list(const std::string& token, const std::string& from, const std::string& to) {
    auto r = send(token, "GET",
                  "/calendar/events?from=" + httplib::detail::encode_query_param(from) +
                      "&to=" + httplib::detail::encode_query_param(to));
    EXPECT_EQ(r.status, 200) << r.body.dump();
    return r.body.value("events", json::array());
  }

  std::vector<std::string> inbox_ids(const User& u, const std::string& token) {
    auto c = s_.client();
    c->set_bearer_token_auth(token);
    auto inbox_id = mail::service(s_.app()).store().mailbox_by_role(u.id, "inbox");
    json request = {
        {"using", {"urn:ietf:params:jmap:core", "urn:ietf:params:jmap:mail"}},
        {"methodCalls",
         {{"Email/query", {{"accountId", u.id}, {"filter", {{"inMailbox", *inbox_id}}}}, "q"}}}};
    auto r = c->Post("/jmap/api", request.dump(), "application/json");
    std::vector<std::string> out;
    if (!r) return out;
    for (const auto& id :
         json::parse(r->body, nullptr, false)["methodResponses"][0][1].value("ids", json::array()))
      out.push_back(id.get<std::string>());
    return out;
  }

  // The raw messages in a user's Inbox.
  std::vector<std::string> inbox(const User& u, const std::string& token) {
    auto& store = mail::service(s_.app()).store();
    std::vector<std::string> out;
    for (const auto& id : inbox_ids(u, token)) out.push_back(store.raw(id).value_or(""));
    return out;
  }

  // An answer to the invitation in the message `email_id`, by Bob unless `token` says who.
  Reply answer(const std::string& email_id, const std::string& choice,
               const std::string& token = "") {
    return send(token.empty() ? bob_token_ : token, "POST", "/calendar/invitations/answer",
                {{"emailId", email_id}, {"answer", choice}});
  }

  struct Invited {
    std::string event_id;    // Alice's series
    std::string invitation;  // the message in Bob's Inbox
  };
  // Alice's weekly stand-up with Bob as its guest, accepted by Bob. Empty ids
  // (and a failure) when a step failed.
  Invited weekly_accepted_by_bob() {
    json event = kWeekly;
    event["attendees"] = json::array({"bob@corp.test"});
    auto created = send(alice_token_, "POST", "/calendar/events", event);
    EXPECT_EQ(created.status, 201) << created.body.dump();
    auto invitations = inbox_ids(bob_, bob_token_);
    EXPECT_EQ(invitations.size(), 1u);
    if (created.status != 201 || invitations.empty()) return {};
    auto accepted = answer(invitations[0], "accept");
    EXPECT_EQ(accepted.status, 200) << accepted.body.dump();
    if (accepted.status != 200) return {};
    return {created.body["id"].get<std::string>(), invitations[0]};
  }

  // A scheduling message from outside as another calendar would send it, its
  // one event made of `event_lines`.
  static std::string scheduling_mail(const std::string& from, const std::string& to,
                                     const std::string& subject, const std::string& method,
                                     const std::string& message_id,
                                     const std::string& event_lines) {
    return "From: " + from + "\r\nTo: " + to + "\r\nSubject: " + subject + "\r\nMessage-ID: <" +
           message_id + ">\r\nMIME-Version: 1.0\r\nContent-Type: text/calendar; method=" + method +
           "\r\n\r\nBEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//x//EN\r\nMETHOD:" + method +
           "\r\nBEGIN:VEVENT\r\n" + event_lines + "END:VEVENT\r\nEND:VCALENDAR\r\n";
  }

  // The decoded, unfolded iCalendar text of a message ("" when it has none).
  static std::string calendar_of(const std::string& raw) {
    auto parsed = mime::parse_message(raw);
    for (const auto& part : parsed.parts) {
      if (part.type != "text/calendar") continue;
      auto content = mime::extract_part(raw, part.part_id);
      std::string text = content ? content->bytes : "";
      for (auto at = text.find("\r\n "); at != std::string::npos; at = text.find("\r\n "))
        text.erase(at, 3);
      return text;
    }
    return "";
  }

  std::vector<std::string> outbox() {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(s_.dir() / "outbox", ec)) {
      std::ifstream in(e.path());
      out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
  }

  TestServer s_;
  User alice_, bob_;
  std::string alice_token_, bob_token_;
};

TEST_F(Calendar, StoresListsReplacesAndDeletesASeries) {
  auto created = send(alice_token_, "POST", "/calendar/events", kWeekly);
  ASSERT_EQ(created.status, 201) << created.body.dump();
  std::string id = created.body["id"];

  // The month grid of September 2024 (42 days from Monday 26 August) holds
  // five Mondays from the series' start, each an occurrence.
  json events = list(alice_token_, "2024-08-25T22:00:00.000Z", "2024-10-06T22:00:00.000Z");
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[0]["startsAt"], "2024-09-02T07:00:00.000Z");
  EXPECT_EQ(events[4]["startsAt"], "2024-09-30T07:00:00.000Z");
  for (const auto& e : events) {
    EXPECT_EQ(e["id"], id);
    EXPECT_EQ(e["recurrence"], "FREQ=WEEKLY");
  }
  // Past the change to winter time the meeting stays at 09:00 in Paris.
  json november = list(alice_token_, "2024-11-03T00:00:00.000Z", "2024-11-10T00:00:00.000Z");
  ASSERT_EQ(november.size(), 1u);
  EXPECT_EQ(november[0]["startsAt"], "2024-11-04T08:00:00.000Z");

  auto series = send(alice_token_, "GET", "/calendar/events/" + id);
  ASSERT_EQ(series.status, 200);
  EXPECT_EQ(series.body["startsAt"], "2024-09-02T07:00:00.000Z");
  EXPECT_EQ(series.body["location"], "Room 4");
  EXPECT_EQ(series.body["timeZone"], "Europe/Paris");

  // A replacement without location or rule removes them.
  json moved = {{"summary", "Stand-up"},
                {"startsAt", "2024-09-03T07:00:00.000Z"},
                {"endsAt", "2024-09-03T07:30:00.000Z"},
                {"allDay", false}};
  ASSERT_EQ(send(alice_token_, "PUT", "/calendar/events/" + id, moved).status, 200);
  series = send(alice_token_, "GET", "/calendar/events/" + id);
  EXPECT_FALSE(series.body.contains("location"));
  EXPECT_TRUE(series.body["recurrence"].is_null());
  EXPECT_EQ(list(alice_token_, "2024-08-25T22:00:00.000Z", "2024-10-06T22:00:00.000Z").size(), 1u);

  // Another user neither sees nor touches it.
  EXPECT_EQ(send(bob_token_, "GET", "/calendar/events/" + id).status, 404);
  EXPECT_EQ(send(bob_token_, "PUT", "/calendar/events/" + id, moved).status, 404);
  EXPECT_EQ(send(bob_token_, "DELETE", "/calendar/events/" + id).status, 404);
  EXPECT_TRUE(list(bob_token_, "2024-08-25T22:00:00.000Z", "2024-10-06T22:00:00.000Z").empty());

  EXPECT_EQ(send(alice_token_, "DELETE", "/calendar/events/" + id).status, 200);
  EXPECT_EQ(send(alice_token_, "GET", "/calendar/events/" + id).status, 404);
  EXPECT_EQ(send(alice_token_, "GET", "/calendar/events").status, 400);
  EXPECT_EQ(send("", "GET", "/calendar/events/" + id).status, 401);
}

TEST_F(Calendar, BadInputIsRefusedWithADetailAndNothingIsStored) {
  auto with = [](const char* key, json value) {
    json body = kWeekly;
    body[key] = std::move(value);
    return body;
  };
  const std::vector<std::pair<std::string, json>> cases = {
      {"end before start", with("endsAt", "2024-09-02T06:00:00.000Z")},
      {"unparsable instant", with("startsAt", "next Monday")},
      {"impossible date", with("startsAt", "2024-02-30T07:00:00.000Z")},
      {"unknown rule", with("recurrence", "FREQ=SOMETIMES")},
      {"rule in words", with("recurrence", "every week")},
      {"oversized description", with("description", std::string(40'000, 'x'))},
      {"unknown zone", with("timeZone", "Mars/Olympus_Mons")},
      {"zone as a path", with("timeZone", "../../etc/passwd")},
      {"header in a guest", with("attendees", json::array({"bob@corp.test\r\nBcc: x@y.z"}))},
      {"guest without @", with("attendees", json::array({"bob"}))},
      {"allDay as text", with("allDay", "yes")},
      {"empty all-day event",
       [] {
         json b = kWeekly;
         b["allDay"] = true;
         b["endsAt"] = b["startsAt"];
         return b;
       }()},
  };
  for (const auto& [what, body] : cases) {
    auto r = send(alice_token_, "POST", "/calendar/events", body);
    EXPECT_EQ(r.status, 400) << what;
    EXPECT_TRUE(r.body.contains("detail") && !r.body["detail"].get<std::string>().empty()) << what;
  }
  EXPECT_TRUE(list(alice_token_, "2024-08-25T22:00:00.000Z", "2024-10-06T22:00:00.000Z").empty());
  EXPECT_TRUE(outbox().empty());

  // A refused update leaves the stored event as it was.
  auto created = send(alice_token_, "POST", "/calendar/events", kWeekly);
  std::string id = created.body["id"];
  EXPECT_EQ(send(alice_token_, "PUT", "/calendar/events/" + id, cases[0].second).status, 400);
  EXPECT_EQ(send(alice_token_, "GET", "/calendar/events/" + id).body["endsAt"],
            "2024-09-02T07:30:00.000Z");
  // A range that runs backwards or spans years is refused.
  EXPECT_EQ(
      send(alice_token_, "GET",
           "/calendar/events?from=2024-09-02T00%3A00%3A00.000Z&to=2024-09-01T00%3A00%3A00.000Z")
          .status,
      400);
  EXPECT_EQ(
      send(alice_token_, "GET",
           "/calendar/events?from=2020-09-02T00%3A00%3A00.000Z&to=2024-09-01T00%3A00%3A00.000Z")
          .status,
      400);
}

TEST_F(Calendar, GuestsAreInvitedAnswerAndAreToldOfTheCancellation) {
  json event = kWeekly;
  event["attendees"] = json::array({"bob@corp.test", "carol@example.org"});
  auto created = send(alice_token_, "POST", "/calendar/events", event);
  ASSERT_EQ(created.status, 201);
  std::string id = created.body["id"];

  // The local guest has the invitation in the Inbox; the outside one in the outbox.
  auto bob_mail = inbox(bob_, bob_token_);
  ASSERT_EQ(bob_mail.size(), 1u);
  EXPECT_NE(bob_mail[0].find("Subject: Invitation: Stand-up"), std::string::npos);
  EXPECT_NE(bob_mail[0].find("text/calendar"), std::string::npos);
  EXPECT_NE(bob_mail[0].find("method=REQUEST"), std::string::npos);
  std::string request = calendar_of(bob_mail[0]);
  EXPECT_NE(request.find("METHOD:REQUEST"), std::string::npos) << request;
  EXPECT_NE(request.find("RRULE:FREQ=WEEKLY"), std::string::npos);
  EXPECT_NE(request.find("DTSTART;TZID=Europe/Paris:20240902T090000"), std::string::npos);
  EXPECT_NE(request.find("ATTENDEE"), std::string::npos);
  EXPECT_NE(request.find("mailto:carol@example.org"), std::string::npos);
  auto out = outbox();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NE(out[0].find("carol@example.org"), std::string::npos);
  EXPECT_NE(out[0].find("METHOD:REQUEST"), std::string::npos);

  // Bob accepts: the event is in his calendar and Alice gets the answer.
  std::string invitation = inbox_ids(bob_, bob_token_).at(0);
  auto answered =
      send(bob_token_, "POST", "/calendar/invitations/answer",
           {{"emailId", invitation}, {"answer", "accept"}, {"timeZone", "Europe/Paris"}});
  ASSERT_EQ(answered.status, 200) << answered.body.dump();
  json bobs = list(bob_token_, "2024-09-09T00:00:00.000Z", "2024-09-10T00:00:00.000Z");
  ASSERT_EQ(bobs.size(), 1u);
  EXPECT_EQ(bobs[0]["startsAt"], "2024-09-09T07:00:00.000Z");
  EXPECT_EQ(bobs[0]["summary"], "Stand-up");
  EXPECT_EQ(bobs[0]["organizer"], "alice@corp.test");
  auto alice_mail = inbox(alice_, alice_token_);
  ASSERT_EQ(alice_mail.size(), 1u);
  std::string reply = calendar_of(alice_mail[0]);
  EXPECT_NE(reply.find("METHOD:REPLY"), std::string::npos) << reply;
  EXPECT_NE(reply.find("PARTSTAT=ACCEPTED"), std::string::npos);
  // Accepting twice keeps one copy.
  answer(invitation, "accept");
  EXPECT_EQ(list(bob_token_, "2024-09-09T00:00:00.000Z", "2024-09-10T00:00:00.000Z").size(), 1u);
  // Bob's copy is his to change; it does not mail Alice's guests.
  std::size_t before = outbox().size();
  json bobs_copy =
      send(bob_token_, "GET", "/calendar/events/" + bobs[0]["id"].get<std::string>()).body;
  bobs_copy.erase("id");
  bobs_copy["summary"] = "Stand-up (mine)";
  EXPECT_EQ(
      send(bob_token_, "PUT", "/calendar/events/" + bobs[0]["id"].get<std::string>(), bobs_copy)
          .status,
      200);
  EXPECT_EQ(outbox().size(), before);
  // Someone else cannot answer with Bob's message.
  EXPECT_EQ(answer(invitation, "accept", alice_token_).status, 404);

  // Dropping Carol sends her a cancellation; deleting sends Bob one.
  event["attendees"] = json::array({"bob@corp.test"});
  ASSERT_EQ(send(alice_token_, "PUT", "/calendar/events/" + id, event).status, 200);
  out = outbox();
  ASSERT_EQ(out.size(), 2u);
  bool cancelled = false;
  for (const auto& m : out) cancelled = cancelled || m.find("METHOD:CANCEL") != std::string::npos;
  EXPECT_TRUE(cancelled);
  ASSERT_EQ(send(alice_token_, "DELETE", "/calendar/events/" + id).status, 200);
  bob_mail = inbox(bob_, bob_token_);
  bool bob_cancelled = false;
  for (const auto& m : bob_mail)
    bob_cancelled = bob_cancelled || m.find("METHOD:CANCEL") != std::string::npos;
  EXPECT_TRUE(bob_cancelled);
}

TEST_F(Calendar, DecliningRemovesTheCopyAndAnICalendarFileCanBeAdded) {
  std::string invitation = weekly_accepted_by_bob().invitation;
  ASSERT_FALSE(invitation.empty());
  ASSERT_EQ(answer(invitation, "decline").status, 200);
  EXPECT_TRUE(list(bob_token_, "2024-09-01T00:00:00.000Z", "2024-10-01T00:00:00.000Z").empty());
  auto alice_mail = inbox(alice_, alice_token_);
  bool declined = false;
  for (const auto& m : alice_mail)
    declined = declined || calendar_of(m).find("PARTSTAT=DECLINED") != std::string::npos;
  EXPECT_TRUE(declined);
  EXPECT_EQ(answer(invitation, "maybe").status, 400);

  // An .ics file with a rule and an exception, delivered as an attachment.
  std::string ics =
      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Example//EN\r\nBEGIN:VEVENT\r\n"
      "UID:trip-1@example.org\r\nDTSTAMP:20240801T000000Z\r\n"
      "DTSTART;TZID=America/New_York:20241028T090000\r\n"
      "DTEND;TZID=America/New_York:20241028T100000\r\n"
      "RRULE:FREQ=WEEKLY;COUNT=3\r\nEXDATE;TZID=America/New_York:20241104T090000\r\n"
      "SUMMARY:Trip review\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
  std::string raw =
      "From: dan@example.org\r\nTo: bob@corp.test\r\nSubject: Trip\r\nMessage-ID: "
      "<t1@example.org>\r\n"
      "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
      "Content-Type: text/plain\r\n\r\nSee attached.\r\n--b\r\n"
      "Content-Type: application/octet-stream; name=trip.ics\r\n"
      "Content-Disposition: attachment; filename=trip.ics\r\n\r\n" +
      ics + "--b--\r\n";
  ASSERT_TRUE(s_.app().hooks().deliver_local(s_.app(), "dan@example.org", "bob@corp.test", raw));
  std::string message_id;
  for (const auto& id : inbox_ids(bob_, bob_token_))
    if (mail::service(s_.app()).store().raw(id).value_or("").find("trip.ics") != std::string::npos)
      message_id = id;
  ASSERT_FALSE(message_id.empty());
  auto added = send(bob_token_, "POST", "/calendar/events/from-message",
                    {{"emailId", message_id}, {"timeZone", "Europe/Paris"}});
  ASSERT_EQ(added.status, 200) << added.body.dump();
  EXPECT_EQ(added.body["added"], 1);
  json trips = list(bob_token_, "2024-10-27T00:00:00.000Z", "2024-11-20T00:00:00.000Z");
  ASSERT_EQ(trips.size(), 2u);
  EXPECT_EQ(trips[0]["startsAt"], "2024-10-28T13:00:00.000Z");
  EXPECT_EQ(trips[1]["startsAt"], "2024-11-11T14:00:00.000Z");
  EXPECT_EQ(trips[0]["timeZone"], "America/New_York");
  // Adding it again does not duplicate it.
  send(bob_token_, "POST", "/calendar/events/from-message", {{"emailId", message_id}});
  EXPECT_EQ(list(bob_token_, "2024-10-27T00:00:00.000Z", "2024-11-20T00:00:00.000Z").size(), 2u);
}

TEST_F(Calendar, GuestsAnswersReachTheOrganisersCopy) {
  json event = kWeekly;
  event["attendees"] = json::array({"bob@corp.test", "carol@example.org"});
  auto created = send(alice_token_, "POST", "/calendar/events", event);
  ASSERT_EQ(created.status, 201);
  std::string id = created.body["id"];
  EXPECT_FALSE(send(alice_token_, "GET", "/calendar/events/" + id).body.contains("replies"));

  std::string invitation = inbox_ids(bob_, bob_token_).at(0);
  ASSERT_EQ(answer(invitation, "accept").status, 200);
  auto series = send(alice_token_, "GET", "/calendar/events/" + id).body;
  EXPECT_EQ(series["replies"], json({{"bob@corp.test", "accepted"}})) << series.dump();
  ASSERT_EQ(answer(invitation, "decline").status, 200);
  series = send(alice_token_, "GET", "/calendar/events/" + id).body;
  EXPECT_EQ(series["replies"], json({{"bob@corp.test", "declined"}}));

  // An answer from outside that no trusted server vouched for changes nothing.
  std::string forged = scheduling_mail(
      "carol@example.org", "alice@corp.test", "Accepted", "REPLY", "r1@example.org",
      "UID:" + id +
          "@corvane\r\nDTSTAMP:20240801T000000Z\r\n"
          "DTSTART:20240902T070000Z\r\nATTENDEE;PARTSTAT=ACCEPTED:mailto:carol@example.org\r\n");
  ASSERT_TRUE(
      s_.app().hooks().deliver_local(s_.app(), "carol@example.org", "alice@corp.test", forged));
  series = send(alice_token_, "GET", "/calendar/events/" + id).body;
  EXPECT_FALSE(series["replies"].contains("carol@example.org")) << series.dump();

  // Moving the meeting asks everyone again.
  event["startsAt"] = "2024-09-03T07:00:00.000Z";
  event["endsAt"] = "2024-09-03T07:30:00.000Z";
  ASSERT_EQ(send(alice_token_, "PUT", "/calendar/events/" + id, event).status, 200);
  EXPECT_FALSE(send(alice_token_, "GET", "/calendar/events/" + id).body.contains("replies"));
}

TEST_F(Calendar, TheOrganisersCancellationRemovesTheGuestsCopy) {
  std::string id = weekly_accepted_by_bob().event_id;
  ASSERT_FALSE(id.empty());
  const char* from = "2024-09-01T00:00:00.000Z";
  const char* to = "2024-10-01T00:00:00.000Z";
  ASSERT_EQ(list(bob_token_, from, to).size(), 5u);

  // One occurrence called off: Bob's copy loses that one alone.
  std::string path = "/calendar/events/" + id + "/occurrences/2024-09-09T07:00:00.000Z";
  ASSERT_EQ(send(alice_token_, "DELETE", path).status, 200);
  json bobs = list(bob_token_, from, to);
  ASSERT_EQ(bobs.size(), 4u);
  for (const auto& e : bobs) EXPECT_NE(e["startsAt"], "2024-09-09T07:00:00.000Z");
  EXPECT_EQ(list(alice_token_, from, to).size(), 4u);
  EXPECT_EQ(send(alice_token_, "DELETE", path).status, 404);
  EXPECT_EQ(send(alice_token_, "DELETE",
                 "/calendar/events/" + id + "/occurrences/2024-09-10T07:00:00.000Z")
                .status,
            404);

  // Someone else's cancellation is not Alice's: the copy stays.
  // (Events made here carry the UID "<id>@corvane", as do the guests' copies.)
  std::string uid = id + "@corvane";
  std::string forged =
      scheduling_mail("alice@corp.test", "bob@corp.test", "Cancelled", "CANCEL", "c1@example.org",
                      "UID:" + uid +
                          "\r\nDTSTAMP:20240801T000000Z\r\nDTSTART:20240902T070000Z\r\n"
                          "ORGANIZER:mailto:alice@corp.test\r\n");
  ASSERT_TRUE(
      s_.app().hooks().deliver_local(s_.app(), "mallory@example.org", "bob@corp.test", forged));
  EXPECT_EQ(list(bob_token_, from, to).size(), 4u);

  // The whole series called off.
  ASSERT_EQ(send(alice_token_, "DELETE", "/calendar/events/" + id).status, 200);
  EXPECT_TRUE(list(bob_token_, from, to).empty());
}

TEST_F(Calendar, AChangedOccurrenceKeepsItsOwnTimeAndTitle) {
  std::string id = weekly_accepted_by_bob().event_id;
  ASSERT_FALSE(id.empty());

  std::string path = "/calendar/events/" + id + "/occurrences/2024-09-09T07:00:00.000Z";
  json moved = {{"summary", "Stand-up (long)"},
                {"startsAt", "2024-09-10T12:00:00.000Z"},
                {"endsAt", "2024-09-10T13:00:00.000Z"}};
  auto changed = send(alice_token_, "PUT", path, moved);
  ASSERT_EQ(changed.status, 200) << changed.body.dump();
  EXPECT_EQ(send(alice_token_, "PUT", path, {{"summary", "x"}, {"startsAt", "soon"}}).status, 400);

  for (const auto& token : {alice_token_, bob_token_}) {
    json week = list(token, "2024-09-09T00:00:00.000Z", "2024-09-16T00:00:00.000Z");
    ASSERT_EQ(week.size(), 1u) << week.dump();
    EXPECT_EQ(week[0]["summary"], "Stand-up (long)");
    EXPECT_EQ(week[0]["startsAt"], "2024-09-10T12:00:00.000Z");
    EXPECT_EQ(week[0]["recurrenceId"], "2024-09-09T07:00:00.000Z");
    EXPECT_FALSE(week[0].contains("location"));
    json next = list(token, "2024-09-16T00:00:00.000Z", "2024-09-23T00:00:00.000Z");
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0]["summary"], "Stand-up");
    EXPECT_EQ(next[0]["location"], "Room 4");
  }
  // Renaming the series keeps the changed occurrence; moving the series drops it.
  json renamed = kWeekly;
  renamed["summary"] = "Daily sync";
  renamed["attendees"] = json::array({"bob@corp.test"});
  ASSERT_EQ(send(alice_token_, "PUT", "/calendar/events/" + id, renamed).status, 200);
  auto series = send(alice_token_, "GET", "/calendar/events/" + id).body;
  ASSERT_EQ(series["changedOccurrences"].size(), 1u) << series.dump();
  EXPECT_EQ(series["changedOccurrences"][0]["summary"], "Stand-up (long)");
  renamed["startsAt"] = "2024-09-03T07:00:00.000Z";
  renamed["endsAt"] = "2024-09-03T07:30:00.000Z";
  ASSERT_EQ(send(alice_token_, "PUT", "/calendar/events/" + id, renamed).status, 200);
  EXPECT_FALSE(
      send(alice_token_, "GET", "/calendar/events/" + id).body.contains("changedOccurrences"));
  // A single event has no occurrences to change.
  json single = kWeekly;
  single.erase("recurrence");
  std::string single_id = send(alice_token_, "POST", "/calendar/events", single).body["id"];
  EXPECT_EQ(send(alice_token_, "PUT",
                 "/calendar/events/" + single_id + "/occurrences/2024-09-02T07:00:00.000Z", moved)
                .status,
            404);
}

}  // namespace
}  // namespace workspace::testing
