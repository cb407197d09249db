// The calendar endpoints over real HTTP against an in-process server:
// storage, validation, repetition and invitations between two users.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "calendar/endpoints.h"
#include "delivery/deliver.h"
#include "mail/service.h"
#include "mime/message.h"
#include "oauth/tokens.h"
#include "test_server.h"

namespace workspace::testing {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// One response. Status 0 with a null body means that no HTTP response arrived.
struct Reply {
  int status = 0;
  json body;
};

// A Monday, 07:00 UTC, which is 09:00 in Paris in summer. The rule has no end, so the September
// 2024 windows used below hold five occurrences: the 2nd, 9th, 16th, 23rd and 30th. Tests copy
// this and change single fields, so a change here shifts many of the expected counts.
const json kWeekly = {{"summary", "Stand-up"},
                      {"startsAt", "2024-09-02T07:00:00.000Z"},
                      {"endsAt", "2024-09-02T07:30:00.000Z"},
                      {"allDay", false},
                      {"location", "Room 4"},
                      {"recurrence", "FREQ=WEEKLY"},
                      {"timeZone", "Europe/Paris"}};

// Alice organises and bob is the local guest. Requests go over HTTP, while mail from outside is
// handed straight to delivery. Mail for local users is read from their Inbox, and mail for other
// domains from the files in the server's outbox directory.
class Calendar : public ::testing::Test {
 protected:
  void SetUp() override {
    alice_ = s_.add_user("alice");
    bob_ = s_.add_user("bob");
    alice_token_ = token_for(alice_);
    bob_token_ = token_for(bob_);
  }

  // Called once per user in SetUp and the token is reused, so a test passes a token to say who is
  // asking.
  std::string token_for(const User& u) {
    return oauth::issue_new_family(s_.app(), u, "web", "openid email profile", "", s_.base())
        .access_token;
  }

  // Takes a token and not a user, so a test can also send an empty one. Any method other than GET,
  // POST and PUT goes out as DELETE, which carries no body.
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
    // A body that is not JSON becomes a discarded value and does not throw here.
    return {r->status, json::parse(r->body, nullptr, false)};
  }

  // Returns one entry per occurrence in the window, so the size counts meetings and not stored
  // events. The helper returns a value, which rules out ASSERT, so a bad status is recorded and
  // the caller goes on.
  json list(const std::string& token, const std::string& from, const std::string& to) {
    auto r = send(token, "GET",
                  "/calendar/events?from=" + httplib::detail::encode_query_param(from) +
                      "&to=" + httplib::detail::encode_query_param(to));
    EXPECT_EQ(r.status, 200) << r.body.dump();
    return r.body.value("events", json::array());
  }

  // Takes the id of the Inbox from the store and then queries it over JMAP as the user, so it sees
  // what a mail client would. No sort order is requested, so callers index the result only while
  // the Inbox holds a single message and search it otherwise.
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
    // A JMAP method response is a triple of name, arguments and call id, so [0][1] is the
    // arguments of the first answer. value() returns a copy, which the loop keeps alive. A
    // reference into the parsed document would dangle, as that temporary may be gone before the
    // first pass.
    for (const auto& id :
         json::parse(r->body, nullptr, false)["methodResponses"][0][1].value("ids", json::array()))
      out.push_back(id.get<std::string>());
    return out;
  }

  // The raw messages in a user's Inbox.
  std::vector<std::string> inbox(const User& u, const std::string& token) {
    // A message that cannot be read is kept as "", so the number of messages stays right.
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

  // Both ids are empty when a step failed, so callers assert on one of them before they go on.
  struct Invited {
    std::string event_id;    // Alice's series
    std::string invitation;  // the message in Bob's Inbox
  };
  // Alice's weekly stand-up with Bob as its guest, accepted by Bob. Empty ids
  // (and a failure) when a step failed.
  Invited weekly_accepted_by_bob() {
    // Bob is the single guest, so a new server puts exactly one message in his Inbox and its id is
    // the invitation's. Failures are recorded with EXPECT because ASSERT cannot be used in a
    // function that returns a value.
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
    // The method is written twice, in the Content-Type header and inside the calendar, and both
    // must agree for a normal scheduling message. The event lines are followed directly by
    // END:VEVENT, so the caller must end the last one with CRLF.
    return "From: " + from + "\r\nTo: " + to + "\r\nSubject: " + subject + "\r\nMessage-ID: <" +
           message_id + ">\r\nMIME-Version: 1.0\r\nContent-Type: text/calendar; method=" + method +
           "\r\n\r\nBEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//x//EN\r\nMETHOD:" + method +
           "\r\nBEGIN:VEVENT\r\n" + event_lines + "END:VEVENT\r\nEND:VCALENDAR\r\n";
  }

  // The decoded, unfolded iCalendar text of a message ("" when it has none).
  static std::string calendar_of(const std::string& raw) {
    // Takes the first text/calendar part and undoes its transfer encoding, so callers can search
    // for whole properties.
    auto parsed = mime::parse_message(raw);
    for (const auto& part : parsed.parts) {
      if (part.type != "text/calendar") continue;
      auto content = mime::extract_part(raw, part.part_id);
      std::string text = content ? content->bytes : "";
      // iCalendar folds a long line by inserting CRLF and a space. Removing those three characters
      // joins the halves again: "Europe/Pa\r\n ris" becomes "Europe/Paris". Without this a search
      // could miss a property that happens to be folded.
      for (auto at = text.find("\r\n "); at != std::string::npos; at = text.find("\r\n "))
        text.erase(at, 3);
      return text;
    }
    return "";
  }

  // Each file is one message for an address outside. The error code makes a directory that does
  // not exist yet read as an empty outbox instead of throwing. Directory order is unspecified, so
  // tests with several messages search or sort them.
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
  // 09:00 in Paris is 07:00 UTC in summer but 08:00 UTC after the clocks go back on 27 October
  // 2024. Repeating the UTC instant would have given 07:00.
  EXPECT_EQ(november[0]["startsAt"], "2024-11-04T08:00:00.000Z");

  auto series = send(alice_token_, "GET", "/calendar/events/" + id);
  ASSERT_EQ(series.status, 200);
  // Reading by id gives the series with its first start, not one of its occurrences.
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
  // Holds for a rule that is null and for one that is absent, since operator[] on a non-const
  // value gives null for a missing key.
  EXPECT_TRUE(series.body["recurrence"].is_null());
  EXPECT_EQ(list(alice_token_, "2024-08-25T22:00:00.000Z", "2024-10-06T22:00:00.000Z").size(), 1u);

  // Another user neither sees nor touches it.
  EXPECT_EQ(send(bob_token_, "GET", "/calendar/events/" + id).status, 404);
  // 404 and not 403: to another user the event looks as if it did not exist.
  EXPECT_EQ(send(bob_token_, "PUT", "/calendar/events/" + id, moved).status, 404);
  EXPECT_EQ(send(bob_token_, "DELETE", "/calendar/events/" + id).status, 404);
  EXPECT_TRUE(list(bob_token_, "2024-08-25T22:00:00.000Z", "2024-10-06T22:00:00.000Z").empty());

  EXPECT_EQ(send(alice_token_, "DELETE", "/calendar/events/" + id).status, 200);
  EXPECT_EQ(send(alice_token_, "GET", "/calendar/events/" + id).status, 404);
  // A listing needs its range, so leaving out both ends is a bad request and does not mean the
  // whole calendar.
  EXPECT_EQ(send(alice_token_, "GET", "/calendar/events").status, 400);
  EXPECT_EQ(send("", "GET", "/calendar/events/" + id).status, 401);
}

TEST_F(Calendar, BadInputIsRefusedWithADetailAndNothingIsStored) {
  // Builds a body that is valid but for one field, so a refusal can be put down to that field.
  auto with = [](const char* key, json value) {
    json body = kWeekly;
    body[key] = std::move(value);
    return body;
  };
  // The order matters in one place: the first entry is used again below for the refused update.
  // The guest with a line break is listed because guest addresses end up in mail headers, where
  // the rest of the text would read as a header of its own.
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
         // The end equals the start, which leaves an all-day event without a day to cover.
         json b = kWeekly;
         b["allDay"] = true;
         b["endsAt"] = b["startsAt"];
         return b;
       }()},
  };
  for (const auto& [what, body] : cases) {
    auto r = send(alice_token_, "POST", "/calendar/events", body);
    EXPECT_EQ(r.status, 400) << what;
    // The && stops before reading the text when the field is missing, so such a case fails its
    // expectation instead of throwing.
    EXPECT_TRUE(r.body.contains("detail") && !r.body["detail"].get<std::string>().empty()) << what;
  }
  EXPECT_TRUE(list(alice_token_, "2024-08-25T22:00:00.000Z", "2024-10-06T22:00:00.000Z").empty());
  // Two of the cases name guests, so an empty outbox goes with the empty list: a refused event
  // must not send anything.
  EXPECT_TRUE(outbox().empty());

  // A refused update leaves the stored event as it was.
  auto created = send(alice_token_, "POST", "/calendar/events", kWeekly);
  std::string id = created.body["id"];
  // The first case puts the end at 06:00, before the start. The stored end is read back next and
  // must still be 07:30.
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

// Follows one series through its life with a guest on this server and one outside: invitation,
// acceptance, a guest's private edit, the removal of one guest and the deletion. The steps build
// on each other, and the counts of messages include those of earlier steps.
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
  // The calendar part may be encoded and folded, so its properties are searched in the decoded
  // text, while the checks above look at the raw headers.
  std::string request = calendar_of(bob_mail[0]);
  EXPECT_NE(request.find("METHOD:REQUEST"), std::string::npos) << request;
  EXPECT_NE(request.find("RRULE:FREQ=WEEKLY"), std::string::npos);
  // 07:00 UTC is written as 09:00 with the zone's name, so a guest's calendar can keep the meeting
  // at that local hour when the clocks change.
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
  // The window holds the second Monday and not the first, so finding an entry shows that the copy
  // took the rule along with the event.
  json bobs = list(bob_token_, "2024-09-09T00:00:00.000Z", "2024-09-10T00:00:00.000Z");
  ASSERT_EQ(bobs.size(), 1u);
  EXPECT_EQ(bobs[0]["startsAt"], "2024-09-09T07:00:00.000Z");
  EXPECT_EQ(bobs[0]["summary"], "Stand-up");
  EXPECT_EQ(bobs[0]["organizer"], "alice@corp.test");
  auto alice_mail = inbox(alice_, alice_token_);
  // One message: creating the series mailed nothing to the organiser herself, so this is bob's
  // answer.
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
  // PUT replaces the whole event, so the copy is read, stripped of its id and sent back with only
  // the title changed.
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
  // The invitation from the start and one message about the removal. As Carol was the sole guest
  // outside, the second is hers.
  ASSERT_EQ(out.size(), 2u);
  // The outbox gives its files in no fixed order, so the cancellation is searched for and not
  // expected at an index.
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
  // The window spans September, so an empty list shows that the whole series has left bob's
  // calendar and not one date.
  EXPECT_TRUE(list(bob_token_, "2024-09-01T00:00:00.000Z", "2024-10-01T00:00:00.000Z").empty());
  auto alice_mail = inbox(alice_, alice_token_);
  bool declined = false;
  // Alice's Inbox also holds the earlier acceptance, so the messages are searched for the one that
  // declines.
  for (const auto& m : alice_mail)
    declined = declined || calendar_of(m).find("PARTSTAT=DECLINED") != std::string::npos;
  EXPECT_TRUE(declined);
  // A word that is not a known answer is a bad request.
  EXPECT_EQ(answer(invitation, "maybe").status, 400);

  // An .ics file with a rule and an exception, delivered as an attachment.
  std::string ics =
      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Example//EN\r\nBEGIN:VEVENT\r\n"
      "UID:trip-1@example.org\r\nDTSTAMP:20240801T000000Z\r\n"
      "DTSTART;TZID=America/New_York:20241028T090000\r\n"
      "DTEND;TZID=America/New_York:20241028T100000\r\n"
      "RRULE:FREQ=WEEKLY;COUNT=3\r\nEXDATE;TZID=America/New_York:20241104T090000\r\n"
      "SUMMARY:Trip review\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
  // The attachment is declared as application/octet-stream and its name ends in .ics, so the
  // calendar has to be found without the help of a text/calendar type.
  std::string raw =
      "From: dan@example.org\r\nTo: bob@corp.test\r\nSubject: Trip\r\nMessage-ID: "
      "<t1@example.org>\r\n"
      "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
      "Content-Type: text/plain\r\n\r\nSee attached.\r\n--b\r\n"
      "Content-Type: application/octet-stream; name=trip.ics\r\n"
      "Content-Disposition: attachment; filename=trip.ics\r\n\r\n" +
      ics + "--b--\r\n";
  ASSERT_TRUE(delivery::deliver_local(s_.app(), "dan@example.org", "bob@corp.test", raw));
  std::string message_id;
  // Bob's Inbox still holds alice's invitation, so the message is picked by the name of its
  // attachment.
  for (const auto& id : inbox_ids(bob_, bob_token_))
    if (mail::service(s_.app()).store().raw(id).value_or("").find("trip.ics") != std::string::npos)
      message_id = id;
  ASSERT_FALSE(message_id.empty());
  auto added = send(bob_token_, "POST", "/calendar/events/from-message",
                    {{"emailId", message_id}, {"timeZone", "Europe/Paris"}});
  ASSERT_EQ(added.status, 200) << added.body.dump();
  // Counts events and not occurrences: the file has one event that repeats three times.
  EXPECT_EQ(added.body["added"], 1);
  json trips = list(bob_token_, "2024-10-27T00:00:00.000Z", "2024-11-20T00:00:00.000Z");
  // COUNT=3 gives 28 October, 4 November and 11 November. The exception removes the second but
  // still uses up one of the three, so two remain and no 18 November is added. 09:00 in New York
  // is 13:00 UTC before the clocks change on 3 November and 14:00 UTC after.
  ASSERT_EQ(trips.size(), 2u);
  EXPECT_EQ(trips[0]["startsAt"], "2024-10-28T13:00:00.000Z");
  EXPECT_EQ(trips[1]["startsAt"], "2024-11-11T14:00:00.000Z");
  // The zone written in the file wins over the one sent with the request.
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
  // The field is absent, not empty, until a guest has answered.
  EXPECT_FALSE(send(alice_token_, "GET", "/calendar/events/" + id).body.contains("replies"));

  std::string invitation = inbox_ids(bob_, bob_token_).at(0);
  ASSERT_EQ(answer(invitation, "accept").status, 200);
  auto series = send(alice_token_, "GET", "/calendar/events/" + id).body;
  // Maps a guest's address to the latest answer. Carol has not answered and so has no entry. Bob's
  // second answer replaces his first and does not add to it.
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
  // Delivery itself succeeds, and the message names the right event and guest. What it lacks is
  // proof of where it came from, so it must leave the organiser's copy alone.
  ASSERT_TRUE(delivery::deliver_local(s_.app(), "carol@example.org", "alice@corp.test", forged));
  series = send(alice_token_, "GET", "/calendar/events/" + id).body;
  EXPECT_FALSE(series["replies"].contains("carol@example.org")) << series.dump();

  // Moving the meeting asks everyone again.
  event["startsAt"] = "2024-09-03T07:00:00.000Z";
  event["endsAt"] = "2024-09-03T07:30:00.000Z";
  ASSERT_EQ(send(alice_token_, "PUT", "/calendar/events/" + id, event).status, 200);
  // The new time drops bob's stored answer too, since it was given for the old one, and with no
  // answers left the field disappears.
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
  // The last part of the path names the occurrence by its start as an instant.
  ASSERT_EQ(send(alice_token_, "DELETE", path).status, 200);
  json bobs = list(bob_token_, from, to);
  ASSERT_EQ(bobs.size(), 4u);
  for (const auto& e : bobs) EXPECT_NE(e["startsAt"], "2024-09-09T07:00:00.000Z");
  EXPECT_EQ(list(alice_token_, from, to).size(), 4u);
  // An occurrence that was already called off no longer exists, so a repeated request gives 404.
  // The 10th of September is a Tuesday, which the series never had.
  EXPECT_EQ(send(alice_token_, "DELETE", path).status, 404);
  EXPECT_EQ(send(alice_token_, "DELETE",
                 "/calendar/events/" + id + "/occurrences/2024-09-10T07:00:00.000Z")
                .status,
            404);

  // Someone else's cancellation is not Alice's: the copy stays.
  // (Events made here carry the UID "<id>@corvane", as do the guests' copies.)
  std::string uid = id + "@corvane";
  // From and ORGANIZER both claim alice and the UID is the right one, so nothing in the text
  // itself gives the message away.
  std::string forged =
      scheduling_mail("alice@corp.test", "bob@corp.test", "Cancelled", "CANCEL", "c1@example.org",
                      "UID:" + uid +
                          "\r\nDTSTAMP:20240801T000000Z\r\nDTSTART:20240902T070000Z\r\n"
                          "ORGANIZER:mailto:alice@corp.test\r\n");
  // The sender handed to delivery is a different address from the one the message claims. The
  // message is still delivered, and only its effect on the calendar is withheld.
  ASSERT_TRUE(delivery::deliver_local(s_.app(), "mallory@example.org", "bob@corp.test", forged));
  EXPECT_EQ(list(bob_token_, from, to).size(), 4u);

  // The whole series called off.
  ASSERT_EQ(send(alice_token_, "DELETE", "/calendar/events/" + id).status, 200);
  EXPECT_TRUE(list(bob_token_, from, to).empty());
}

TEST_F(Calendar, AChangedOccurrenceKeepsItsOwnTimeAndTitle) {
  std::string id = weekly_accepted_by_bob().event_id;
  ASSERT_FALSE(id.empty());

  std::string path = "/calendar/events/" + id + "/occurrences/2024-09-09T07:00:00.000Z";
  // The path keeps naming the original Monday, while the body moves that meeting to Tuesday at
  // 12:00 UTC and makes it an hour long.
  json moved = {{"summary", "Stand-up (long)"},
                {"startsAt", "2024-09-10T12:00:00.000Z"},
                {"endsAt", "2024-09-10T13:00:00.000Z"}};
  auto changed = send(alice_token_, "PUT", path, moved);
  ASSERT_EQ(changed.status, 200) << changed.body.dump();
  // A start that cannot be read is refused, and the loop below shows that the change made before
  // it still stands.
  EXPECT_EQ(send(alice_token_, "PUT", path, {{"summary", "x"}, {"startsAt", "soon"}}).status, 400);

  // Checks the organiser's calendar and the guest's, as the change must reach bob's copy without a
  // new answer from him.
  for (const auto& token : {alice_token_, bob_token_}) {
    json week = list(token, "2024-09-09T00:00:00.000Z", "2024-09-16T00:00:00.000Z");
    // One entry for the week: the changed meeting replaces the original Monday and does not stand
    // beside it.
    ASSERT_EQ(week.size(), 1u) << week.dump();
    EXPECT_EQ(week[0]["summary"], "Stand-up (long)");
    EXPECT_EQ(week[0]["startsAt"], "2024-09-10T12:00:00.000Z");
    // The original start stays on the changed occurrence as its identity, so it can still be
    // matched to its place in the series after a move.
    EXPECT_EQ(week[0]["recurrenceId"], "2024-09-09T07:00:00.000Z");
    // The change did not send a location and the occurrence shows none, so it does not fall back
    // on the series. The following week still has "Room 4".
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
  // With a start on Tuesday 3 September the weekly rule has no occurrence on Monday the 9th, so a
  // change recorded for that date has nothing left to belong to.
  renamed["startsAt"] = "2024-09-03T07:00:00.000Z";
  renamed["endsAt"] = "2024-09-03T07:30:00.000Z";
  ASSERT_EQ(send(alice_token_, "PUT", "/calendar/events/" + id, renamed).status, 200);
  EXPECT_FALSE(
      send(alice_token_, "GET", "/calendar/events/" + id).body.contains("changedOccurrences"));
  // A single event has no occurrences to change.
  json single = kWeekly;
  // Without a rule the event is no series, so even the exact start of the event names no
  // occurrence and gives 404.
  single.erase("recurrence");
  std::string single_id = send(alice_token_, "POST", "/calendar/events", single).body["id"];
  EXPECT_EQ(send(alice_token_, "PUT",
                 "/calendar/events/" + single_id + "/occurrences/2024-09-02T07:00:00.000Z", moved)
                .status,
            404);
}

// Rules whose expansion would step through every second or minute of the
// time their limits leave out, or that can never give a date, are refused
// at once; a year of agenda with every accepted kind lists in milliseconds.
TEST_F(Calendar, CostlyOrEmptyRulesAreRefusedAndAYearListsQuickly) {
  using Clock = std::chrono::steady_clock;
  auto ms_since = [](Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
  };
  // Uses the rule as the title as well, so that entries in a mixed list can be traced to the rule
  // that made them. The start is a Monday, 09:00 in Paris, and several of the verdicts and counts
  // below depend on that.
  auto from_2021 = [](const std::string& rule) {
    return json{{"summary", rule},
                {"startsAt", "2021-01-04T08:00:00.000Z"},
                {"endsAt", "2021-01-04T08:30:00.000Z"},
                {"recurrence", rule},
                {"timeZone", "Europe/Paris"}};
  };
  // Some of these can never give a date: there is no 30 February, a month has at most five
  // Mondays, a first Monday falls on day 1 to 7 and not 13, April and June have no 31st, and steps
  // of 14 days from a Monday never meet a Tuesday. Steps of two seconds from second 0 never meet
  // second 1. The last rule ends in 2020, before its start, and the one above it asks for a
  // million occurrences.
  const std::vector<std::string> refused = {
      "FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=30",  // never returned
      "FREQ=SECONDLY;BYMONTH=1",                // ran past a minute
      "FREQ=MINUTELY;BYHOUR=9",                 // about 6 s per list
      "FREQ=HOURLY;BYDAY=MO",
      "FREQ=SECONDLY;INTERVAL=2;BYSECOND=1",
      "FREQ=DAILY;BYMONTH=2;BYMONTHDAY=30",
      "FREQ=MONTHLY;BYMONTH=2;BYMONTHDAY=30",
      "FREQ=YEARLY;BYMONTH=4,6;BYMONTHDAY=31",
      "FREQ=MONTHLY;BYDAY=MO;BYSETPOS=6",
      "FREQ=MONTHLY;BYDAY=1MO;BYMONTHDAY=13",
      "FREQ=DAILY;INTERVAL=14;BYDAY=TU",
      "FREQ=DAILY;COUNT=1000000",
      "FREQ=WEEKLY;UNTIL=20200101T000000Z",
  };
  for (const auto& rule : refused) {
    auto began = Clock::now();
    auto r = send(alice_token_, "POST", "/calendar/events", from_2021(rule));
    auto took = ms_since(began);
    EXPECT_EQ(r.status, 400) << rule;
    EXPECT_FALSE(r.body.value("detail", "").empty()) << rule;
    // The refusal must come from examining the rule. Expanding it first to see whether it gives
    // dates would exceed this bound for the worst of them.
    EXPECT_LT(took, 1'000) << rule;
    std::printf("refused in %lld ms: %s\n", static_cast<long long>(took), rule.c_str());
  }

  // Accepted rules from 2021, each with the number of occurrences it has in
  // the week from Monday 2 March 2026 (or the window given).
  struct Accepted {
    std::string rule;
    std::string from, to;
    std::size_t count;
  };
  // The fortnightly rule has 2 because 2 March 2026 is 269 weeks after the start, an odd number,
  // so that week is skipped and the 9th and 11th count. Half-hourly gives 48 because the meeting
  // that ends at midnight is not counted in the next day. Six-hourly gives four hours of two
  // minutes each, hence 8. January 2026 has four Mondays.
  const std::vector<Accepted> accepted = {
      {"FREQ=DAILY", "2026-03-02T00:00:00.000Z", "2026-03-09T00:00:00.000Z", 7},
      {"FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE", "2026-03-02T00:00:00.000Z", "2026-03-16T00:00:00.000Z",
       2},
      {"FREQ=MINUTELY;INTERVAL=30", "2026-03-02T00:00:00.000Z", "2026-03-03T00:00:00.000Z", 48},
      // Four start in the hour; the one at 11:45 still runs into it.
      {"FREQ=SECONDLY;INTERVAL=900", "2026-03-02T12:00:00.000Z", "2026-03-02T13:00:00.000Z", 5},
      {"FREQ=HOURLY;INTERVAL=6;BYMINUTE=0,30", "2026-03-02T00:00:00.000Z",
       "2026-03-03T00:00:00.000Z", 8},
      {"FREQ=MONTHLY;BYDAY=-1FR", "2026-03-01T00:00:00.000Z", "2026-04-01T00:00:00.000Z", 1},
      {"FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1", "2026-03-01T00:00:00.000Z",
       "2026-04-01T00:00:00.000Z", 1},
      {"FREQ=DAILY;BYMONTH=1;BYDAY=MO", "2026-01-01T00:00:00.000Z", "2026-02-01T00:00:00.000Z", 4},
      {"FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29", "2028-01-01T00:00:00.000Z",
       "2028-12-31T00:00:00.000Z", 1},
  };
  // Each event is deleted before the next is made, so a count belongs to one rule alone.
  for (const auto& a : accepted) {
    auto r = send(bob_token_, "POST", "/calendar/events", from_2021(a.rule));
    ASSERT_EQ(r.status, 201) << a.rule << " " << r.body.dump();
    EXPECT_EQ(list(bob_token_, a.from, a.to).size(), a.count) << a.rule;
    EXPECT_EQ(
        send(bob_token_, "DELETE", "/calendar/events/" + r.body["id"].get<std::string>()).status,
        200);
  }
  // All of them at once, and a year of agenda listed month by month and whole.
  for (const auto& a : accepted)
    ASSERT_EQ(send(bob_token_, "POST", "/calendar/events", from_2021(a.rule)).status, 201);
  // Each list answers in milliseconds (the bound leaves room for a busy
  // machine; before the checks one such rule took seconds, or for ever).
  long long slowest = 0;
  auto began = Clock::now();
  for (int month = 1; month <= 12; ++month) {
    // An instant in this form has 24 characters, so 40 leaves room for the terminator.
    char from[40], to[40];
    std::snprintf(from, sizeof from, "2026-%02d-01T00:00:00.000Z", month);
    // The end is the first day of the next month, and for December that is January 2027.
    std::snprintf(to, sizeof to, "%04d-%02d-01T00:00:00.000Z", month == 12 ? 2027 : 2026,
                  month == 12 ? 1 : month + 1);
    // Timed month by month as well as in total, since one slow month could hide in a sum of
    // twelve.
    auto one = Clock::now();
    list(bob_token_, from, to);
    slowest = std::max<long long>(slowest, ms_since(one));
  }
  auto months = ms_since(began);
  began = Clock::now();
  json year = list(bob_token_, "2026-01-01T00:00:00.000Z", "2027-01-01T00:00:00.000Z");
  auto whole = ms_since(began);
  // A loose bound: the half-hourly rule alone comes to 17,520 occurrences in 365 days. It makes
  // sure that the timing was taken on a large list.
  EXPECT_GT(year.size(), 2'000u);
  // The title of each event is its rule, so this counts the occurrences by rule for the printed
  // summary.
  std::map<std::string, int> per_rule;
  for (const auto& e : year) per_rule[e["summary"].get<std::string>()]++;
  for (const auto& [rule, n] : per_rule) std::printf("  %s: %d\n", rule.c_str(), n);
  std::printf(
      "twelve months in %lld ms (slowest %lld ms), the year at once in %lld ms (%zu "
      "occurrences)\n",
      static_cast<long long>(months), slowest, static_cast<long long>(whole), year.size());
  EXPECT_LT(slowest, 2'000);
  EXPECT_LT(whole, 2'000);
}

// A costly rule stored before the checks existed lists once, at its start,
// and does not hold the list.
TEST_F(Calendar, AStoredCostlyRuleShowsOnceAndListsQuickly) {
  calendar::CalendarEvent legacy;
  legacy.summary = "Old rule";
  legacy.starts_at = 1'609'747'200'000;  // 2021-01-04T08:00:00Z
  // 1,800,000 ms, a meeting of 30 minutes.
  legacy.ends_at = legacy.starts_at + 1'800'000;
  // One of the rules the endpoint refuses, so the event is written straight into the store, which
  // the request checks do not guard.
  legacy.recurrence = "FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=30";
  legacy.time_zone = "Europe/Paris";
  calendar::event_store(s_.app()).create(alice_.id, legacy, 0);
  auto began = std::chrono::steady_clock::now();
  // There is no 30 February, so the rule adds no date of its own. The single entry found in
  // January 2021 is the event's own start, and a later year shows nothing.
  EXPECT_TRUE(list(alice_token_, "2026-01-01T00:00:00.000Z", "2027-01-01T00:00:00.000Z").empty());
  EXPECT_EQ(list(alice_token_, "2021-01-01T00:00:00.000Z", "2021-02-01T00:00:00.000Z").size(), 1u);
  // Covers both listings together.
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(1));
}

// A rule that would be refused here is refused from an invitation too: the
// guest's copy keeps its last acceptable state, and adding such a file or
// accepting such an invitation answers with the reason.
TEST_F(Calendar, ACostlyRuleByInvitationIsNotPlanted) {
  Invited invited = weekly_accepted_by_bob();
  ASSERT_FALSE(invited.event_id.empty());
  const char* from = "2024-09-01T00:00:00.000Z";
  const char* to = "2024-10-01T00:00:00.000Z";
  ASSERT_EQ(list(bob_token_, from, to).size(), 5u);
  // The UID bob's copy already has, so the messages below count as updates to it and not as
  // unrelated events.
  std::string uid = invited.event_id + "@corvane";
  // The length of the rule goes into the Message-ID. The three lengths are 37, 22 and 36, so the
  // ids differ. A rule added here should differ in length too, or two messages would share an id.
  for (const std::string rule : {"FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=30", "FREQ=MINUTELY;BYHOUR=9",
                                 "FREQ=MONTHLY;BYMONTH=2;BYMONTHDAY=30"}) {
    // Alice's own server mail, so it is known to come from her.
    std::string update = scheduling_mail(
        "alice@corp.test", "bob@corp.test", "Updated invitation", "REQUEST",
        "u-" + std::to_string(rule.size()) + "@corp.test",
        "UID:" + uid +
            "\r\nSEQUENCE:7\r\nDTSTAMP:20240801T000000Z\r\nDTSTART:20240902T070000Z\r\n"
            "DTEND:20240902T073000Z\r\nRRULE:" +
            rule + "\r\nSUMMARY:Frozen\r\nORGANIZER:mailto:alice@corp.test\r\n");
    auto began = std::chrono::steady_clock::now();
    // Sender, From and ORGANIZER agree this time, so the update is not turned away for its origin
    // and the rule alone decides. The message is delivered all the same.
    ASSERT_TRUE(delivery::deliver_local(s_.app(), "alice@corp.test", "bob@corp.test", update));
    // The time covers what delivery does with the calendar part, so the rule must not be expanded
    // there either.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(1)) << rule;
    json copy = list(bob_token_, from, to);
    ASSERT_EQ(copy.size(), 5u) << rule;
    // The update carried the title "Frozen" as well. The old title shows that the update is
    // rejected as a whole and not merely stripped of its rule.
    EXPECT_EQ(copy[0]["summary"], "Stand-up") << rule;
    EXPECT_EQ(copy[0]["recurrence"], "FREQ=WEEKLY") << rule;

    // The same message, now a new invitation in Bob's Inbox: neither
    // accepting it nor adding it plants the rule.
    std::string message_id;
    // The message was written without encoding or folding, so the rule appears in the raw text and
    // identifies it among bob's other mail.
    for (const auto& id : inbox_ids(bob_, bob_token_))
      if (mail::service(s_.app()).store().raw(id).value_or("").find(rule) != std::string::npos)
        message_id = id;
    ASSERT_FALSE(message_id.empty()) << rule;
    // Both endpoints get the same body, as they share the need for the message's id, and "answer"
    // matters to the second.
    for (const char* path : {"/calendar/events/from-message", "/calendar/invitations/answer"}) {
      auto r = send(bob_token_, "POST", path, {{"emailId", message_id}, {"answer", "accept"}});
      // 422 and not 400: the request is in order, but the event inside the message cannot be
      // accepted.
      EXPECT_EQ(r.status, 422) << path << " " << rule;
      EXPECT_NE(r.body.value("detail", "").find("repetition"), std::string::npos) << r.body.dump();
    }
    EXPECT_EQ(list(bob_token_, from, to)[0]["recurrence"], "FREQ=WEEKLY") << rule;
  }
}

// An event added from someone else's file is the user's private copy: changing
// or deleting it mails none of the guests the file names, whoever it names as
// organiser; an event the user makes still invites its guests.
TEST_F(Calendar, AnAddedEventNeverMailsItsGuests) {
  // First without an organiser, then with bob himself, the user who adds the file. The second is
  // the harder case, because the event then looks like one of his own. The length of the line, 0
  // or 32, goes into the UID and the Message-ID, so the two passes do not meet.
  for (const std::string organizer : {"", "ORGANIZER:mailto:bob@corp.test\r\n"}) {
    std::string ics =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Example//EN\r\nBEGIN:VEVENT\r\n"
        "UID:party-" +
        std::to_string(organizer.size()) +
        "@example.org\r\nDTSTAMP:20240801T000000Z\r\n"
        "DTSTART:20241028T170000Z\r\nDTEND:20241028T200000Z\r\nSUMMARY:Party\r\n" +
        organizer +
        "ATTENDEE:mailto:alice@corp.test\r\nATTENDEE:mailto:carol@example.org\r\n"
        "ATTENDEE:mailto:erin@example.net\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    std::string raw =
        "From: dan@example.org\r\nTo: bob@corp.test\r\nSubject: Party\r\n"
        "Message-ID: <p" +
        std::to_string(organizer.size()) +
        "@example.org>\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
        "Content-Type: text/plain\r\n\r\nCome!\r\n--b\r\n"
        "Content-Type: application/octet-stream; name=party.ics\r\n"
        "Content-Disposition: attachment; filename=party.ics\r\n\r\n" +
        ics + "--b--\r\n";
    ASSERT_TRUE(delivery::deliver_local(s_.app(), "dan@example.org", "bob@corp.test", raw));
    std::string message_id;
    // In the second pass the first message is still in the Inbox, so the search is for the start
    // of its Message-ID, "<p0" or "<p32".
    for (const auto& id : inbox_ids(bob_, bob_token_))
      if (mail::service(s_.app()).store().raw(id).value_or("").find(
              "<p" + std::to_string(organizer.size())) != std::string::npos)
        message_id = id;
    ASSERT_FALSE(message_id.empty());
    auto added =
        send(bob_token_, "POST", "/calendar/events/from-message", {{"emailId", message_id}});
    ASSERT_EQ(added.status, 200) << added.body.dump();
    // The answer lists the ids of the events it created, and the file holds one.
    std::string id = added.body["eventIds"][0];
    json event = send(bob_token_, "GET", "/calendar/events/" + id).body;
    event.erase("id");
    // Changes that matter to guests: a new title, a later start and one more guest. The new start,
    // 18:00, stays before the end at 20:00, so the event remains valid.
    event["summary"] = "Party, later";
    event["startsAt"] = "2024-10-28T18:00:00.000Z";
    event["attendees"].push_back("frank@example.com");
    ASSERT_EQ(send(bob_token_, "PUT", "/calendar/events/" + id, event).status, 200);
    ASSERT_EQ(send(bob_token_, "DELETE", "/calendar/events/" + id).status, 200);
    // Carol, erin and the added guest are outside and would show in the outbox, while alice is
    // local and would show in her Inbox, so both places are checked.
    EXPECT_TRUE(outbox().empty()) << organizer;
    EXPECT_TRUE(inbox(alice_, alice_token_).empty()) << organizer;
  }
  // Bob's own event with guests still invites them.
  json own = kWeekly;
  // The counterpart to the loop: one guest outside and one local, so one file in the outbox and
  // one message in alice's Inbox. Both places were empty until now, which makes the counts exact.
  own["attendees"] = json::array({"alice@corp.test", "carol@example.org"});
  ASSERT_EQ(send(bob_token_, "POST", "/calendar/events", own).status, 201);
  EXPECT_EQ(outbox().size(), 1u);
  EXPECT_EQ(inbox(alice_, alice_token_).size(), 1u);
}

// The mail the calendar writes follows its sender's language, says how the
// event repeats in words, gives times on the event's own clock with its zone,
// and attaches the calendar under a file name.
TEST_F(Calendar, InvitationMailsSpeakTheSendersLanguage) {
  // A language the mails are not offered in is refused when it is set, so it does not have to be
  // handled when a mail is written.
  EXPECT_EQ(send(alice_token_, "POST", "/settings/language", {{"language", "de"}}).status, 400);
  ASSERT_EQ(send(alice_token_, "POST", "/settings/language", {{"language", "fr"}}).status, 200);
  EXPECT_EQ(send(alice_token_, "GET", "/settings/mail").body["language"], "fr");
  json event = kWeekly;
  event["recurrence"] = "FREQ=WEEKLY;BYDAY=MO;COUNT=10";
  event["attendees"] = json::array({"bob@corp.test"});
  auto created = send(alice_token_, "POST", "/calendar/events", event);
  ASSERT_EQ(created.status, 201);
  auto invitations = inbox_ids(bob_, bob_token_);
  ASSERT_EQ(invitations.size(), 1u);
  std::string raw = mail::service(s_.app()).store().raw(invitations[0]).value_or("");
  auto parsed = mime::parse_message(raw);
  EXPECT_EQ(parsed.subject, "Invitation\u202f: Stand-up");
  std::string text, calendar_name, calendar_type;
  // The text for people and the calendar for programs are separate parts of one message, so each
  // is picked by its type.
  for (const auto& part : parsed.parts) {
    if (part.type == "text/plain") text = mime::extract_part(raw, part.part_id)->bytes;
    if (part.type == "text/calendar") calendar_name = part.name;
  }
  EXPECT_NE(text.find("alice@corp.test vous invite."), std::string::npos) << text;
  // The event's 07:00 UTC is given as 09:00 with the name of the zone, so the reader need not
  // convert it.
  EXPECT_NE(text.find("Quand\u202f: lundi 2 septembre 2024, 09:00 – 09:30 (Europe/Paris)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Répétition\u202f: Chaque semaine le lundi, 10 fois"), std::string::npos)
      << text;
  EXPECT_NE(text.find("Lieu\u202f: Room 4"), std::string::npos) << text;
  // The raw rule belongs in the calendar part. In the text it must be replaced by the words
  // checked above.
  EXPECT_EQ(text.find("FREQ="), std::string::npos) << text;
  EXPECT_EQ(calendar_name, "invite.ics");
  EXPECT_NE(raw.find("method=REQUEST"), std::string::npos);

  // Bob chose no language: his answer is in English.
  ASSERT_EQ(answer(invitations[0], "accept").status, 200);
  auto alice_mail = inbox(alice_, alice_token_);
  ASSERT_EQ(alice_mail.size(), 1u);
  auto reply = mime::parse_message(alice_mail[0]);
  // The language follows whoever sends the mail, so alice, who chose French, still receives bob's
  // answer in English.
  EXPECT_EQ(reply.subject, "Accepted: Stand-up");
  for (const auto& part : reply.parts) {
    if (part.type == "text/calendar") {
      EXPECT_EQ(part.name, "reply.ics");
    }
  }

  // One occurrence called off, then the series, in French; the guest outside
  // gets them in the outbox.
  std::string id = created.body["id"];
  // With a guest outside, the mails that follow can be read from the outbox.
  event["attendees"].push_back("carol@example.org");
  event["recurrence"] = "FREQ=MONTHLY;BYDAY=-1FR;UNTIL=20241231T000000Z";
  // 27 September 2024 is the last Friday of its month, so the start agrees with the new rule.
  event["startsAt"] = "2024-09-27T07:00:00.000Z";
  event["endsAt"] = "2024-09-27T08:00:00.000Z";
  ASSERT_EQ(send(alice_token_, "PUT", "/calendar/events/" + id, event).status, 200);
  // 25 October is the next last Friday. The clocks change two days later, so 07:00 UTC is still
  // 09:00 in Paris, as the mail is expected to say.
  ASSERT_EQ(send(alice_token_, "DELETE",
                 "/calendar/events/" + id + "/occurrences/2024-10-25T07:00:00.000Z")
                .status,
            200);
  ASSERT_EQ(send(alice_token_, "DELETE", "/calendar/events/" + id).status, 200);
  // Collects the subject and text of each mail to Carol: the updated invitation, the occurrence
  // called off and the series called off, which makes three.
  std::vector<std::string> texts;
  for (const auto& raw_out : outbox()) {
    auto m = mime::parse_message(raw_out);
    for (const auto& part : m.parts)
      if (part.type == "text/plain")
        texts.push_back(m.subject + "\n" + mime::extract_part(raw_out, part.part_id)->bytes);
  }
  ASSERT_EQ(texts.size(), 3u);
  // The outbox has no fixed order, so sorting gives each mail a known index. "Annulé" comes before
  // "Invitation", and where the subjects are alike "Cet événement" comes before "Cette
  // occurrence", as a space sorts below a letter.
  std::sort(texts.begin(), texts.end());
  EXPECT_NE(texts[0].find("Annulé\u202f: Stand-up\nCet événement a été annulé."), std::string::npos)
      << texts[0];
  EXPECT_NE(texts[1].find("Cette occurrence a été annulée."), std::string::npos) << texts[1];
  EXPECT_NE(texts[1].find("vendredi 25 octobre 2024, 09:00 – 10:00 (Europe/Paris)"),
            std::string::npos)
      << texts[1];
  EXPECT_NE(texts[2].find("Invitation mise à jour\u202f: Stand-up"), std::string::npos) << texts[2];
  // The last day of the rule is put into words too: midnight UTC on 31 December is 01:00 in Paris,
  // still that Tuesday.
  EXPECT_NE(texts[2].find("Chaque mois le dernier vendredi, jusqu’au mardi 31 décembre 2024"),
            std::string::npos)
      << texts[2];
}

}  // namespace
}  // namespace workspace::testing
