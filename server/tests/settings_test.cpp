// Mail settings over real HTTP: stored HTML is cleaned, sizes are limited,
// the organisation footer is for administrators, and the out-of-office reply
// follows the rules for automatic answers (RFC 3834).
#include <gtest/gtest.h>

#include "mime/message.h"
#include "settings/limits.h"
#include "settings/sanitize.h"
#include "settings_fixture.h"

namespace workspace::testing {
namespace {

using Json = nlohmann::json;

// Each row lists substrings that must survive and substrings that must be gone, so the exact
// output is not pinned and attribute order may change. Rows with an empty kept list only check
// removal.
TEST(SanitizeHtml, KeepsFormattingAndDropsWhatCouldRunOrLoad) {
  struct Case {
    const char* html;
    std::vector<const char*> kept;
    std::vector<const char*> gone;
  };
  const Case cases[] = {
      {"<p><b>Ann</b> <i>Lee</i><br>Sales</p>", {"<b>Ann</b>", "<i>Lee</i>", "Sales"}, {}},
      {"<script>alert(1)</script>Hi", {"Hi"}, {"script", "alert"}},
      {"<img src=x onerror=alert(1)>Hi", {"Hi"}, {"img", "onerror"}},
      {"<img src=\"https://tracker.example/p.gif\">", {}, {"tracker", "img"}},
      {"<img src=\"data:image/png;base64,iVBORw0KGgo=\" alt=\"logo\">",
       {"data:image/png;base64,iVBORw0KGgo=", "alt=\"logo\""},
       {}},
      {"<a href=\"javascript:alert(1)\">x</a>", {">x</a>"}, {"javascript"}},
      {"<a href=\" JaVaScRiPt:alert(1)\">x</a>", {}, {"alert"}},
      {"<a href=\"data:text/html,hi\">x</a>", {}, {"data:"}},
      {"<a href=\"https://kiv.test/\" onclick=\"steal()\">site</a>",
       {"href=\"https://kiv.test/\"", "noopener"},
       {"onclick", "steal"}},
      {"<a href=\"mailto:ann@kiv.test\">mail</a>", {"mailto:ann@kiv.test"}, {}},
      {"<span style=\"color:red\">r</span>", {"style=\"color:red\""}, {}},
      {"<span style=\"background:url(https://t.example/x)\">r</span>", {">r</span>"}, {"url("}},
      {"<iframe src=\"https://evil.example\"></iframe><form><input></form>ok",
       {"ok"},
       {"iframe", "form", "input", "evil"}},
      {"<style>p{}</style><link rel=stylesheet href=https://x.example/s.css>t",
       {"t"},
       {"style", "link", "x.example"}},
      {"<svg><script>1</script></svg><math></math>z", {"z"}, {"svg", "script"}},
      {"<custom-tag onmouseover=\"x()\">inner</custom-tag>", {"inner"}, {"custom", "onmouseover"}},
      {"<!-- secret --><p>c</p>", {"<p>c</p>"}, {"secret"}},
      {"a &lt;b&gt; &amp; c", {"&lt;b&gt;", "&amp;"}, {"<b>"}},
  };
  for (const auto& c : cases) {
    std::string out = settings::sanitize_html(c.html);
    // The messages print input and output together, since a failing row has no name of its own.
    for (const char* k : c.kept)
      EXPECT_NE(out.find(k), std::string::npos) << c.html << " -> " << out;
    for (const char* g : c.gone)
      EXPECT_EQ(out.find(g), std::string::npos) << c.html << " -> " << out;
  }
}

// The input opens 5000 divs of 5 bytes each, 25000 bytes before any closing tag. Output below
// 25000 therefore shows that nesting was cut, as keeping every level would already reach that size
// from the opening tags alone.
TEST(SanitizeHtml, DeepNestingIsCut) {
  std::string html;
  for (int i = 0; i < 5000; ++i) html += "<div>";
  html += "deep";
  std::string out = settings::sanitize_html(html);
  EXPECT_LT(out.size(), 5000u * 5);
}

using Settings = SettingsFixture;

// Follows one account from its defaults, through one write to each endpoint, to a final read. The
// signature must come back cleaned while the out-of-office text comes back exactly as sent.
TEST_F(Settings, SignatureAndAutoReplyAreStoredAndReadBack) {
  auto [s0, initial] = call(alice_, "GET", "/settings/mail");
  ASSERT_EQ(s0, 200);
  // A new account reads as empty strings and a disabled reply, not as missing fields or an error.
  EXPECT_EQ(initial["signature"], "");
  EXPECT_EQ(initial["orgFooter"], "");
  EXPECT_EQ(initial["outOfOffice"], (Json{{"enabled", false}, {"subject", ""}, {"message", ""}}));

  auto [s1, sig] = call(alice_, "POST", "/settings/signature",
                        {{"signature", "<p>Alice <img src=x onerror=alert(1)></p>"}});
  ASSERT_EQ(s1, 200) << sig.dump();
  EXPECT_TRUE(sig.is_object());
  auto [s2, ooo] = call(alice_, "POST", "/settings/out-of-office",
                        {{"enabled", true}, {"subject", " Away "}, {"message", "Back Monday."}});
  ASSERT_EQ(s2, 200) << ooo.dump();
  EXPECT_TRUE(ooo.is_object());

  auto [s3, read] = call(alice_, "GET", "/settings/mail");
  ASSERT_EQ(s3, 200);
  // The img is dropped whole, but the space before it stays, hence "Alice " with a trailing blank.
  EXPECT_EQ(read["signature"], "<p>Alice </p>");
  // The blanks around " Away " are kept: the subject is not trimmed on the way in or out.
  EXPECT_EQ(read["outOfOffice"],
            (Json{{"enabled", true}, {"subject", " Away "}, {"message", "Back Monday."}}));
  // Another user's settings are their own.
  EXPECT_EQ(call(bob_, "GET", "/settings/mail").second["signature"], "");
}

// Every row must give 400 with a "detail" text. The final read then shows that no refused request
// overwrote the signature or turned the reply on, even where only one field of the body was bad.
TEST_F(Settings, BadSettingsAreRefusedWithAReasonAndKeepWhatWasStored) {
  // Stored first so that there is a value a refused signature could wrongly replace.
  call(alice_, "POST", "/settings/signature", {{"signature", "<b>kept</b>"}});
  struct Case {
    const char* name;
    const char* path;
    Json body;
  };
  // The oversized rows are one byte past their limits, so they follow the constants when those
  // change. The whitespace-only message counts as no message, and the CRLF subject would otherwise
  // add a Bcc line to the reply's headers.
  const Case cases[] = {
      {"signature too long",
       "/settings/signature",
       {{"signature", std::string(settings::kMaxSignatureBytes + 1, 'a')}}},
      {"signature not text", "/settings/signature", {{"signature", 12}}},
      {"enabled missing", "/settings/out-of-office", {{"subject", "x"}, {"message", "y"}}},
      {"enabled not boolean", "/settings/out-of-office", {{"enabled", "yes"}, {"message", "y"}}},
      {"on without a message",
       "/settings/out-of-office",
       {{"enabled", true}, {"subject", "x"}, {"message", "  \n"}}},
      {"message too long",
       "/settings/out-of-office",
       {{"enabled", true}, {"message", std::string(settings::kMaxAutoReplyMessageBytes + 1, 'm')}}},
      {"subject on two lines",
       "/settings/out-of-office",
       {{"enabled", true}, {"subject", "a\r\nBcc: x@y.z"}, {"message", "m"}}},
  };
  for (const auto& c : cases) {
    auto [status, body] = call(alice_, "POST", c.path, c.body);
    EXPECT_EQ(status, 400) << c.name;
    EXPECT_TRUE(body.contains("detail")) << c.name;
  }
  // The out-of-office settings were never validly written here, so enabled must still be the
  // default false.
  auto read = call(alice_, "GET", "/settings/mail").second;
  EXPECT_EQ(read["signature"], "<b>kept</b>");
  EXPECT_EQ(read["outOfOffice"]["enabled"], false);
}

// Checks three things about the footer: who may write it, that it is cleaned like a signature, and
// that it reaches colleagues of the same tenant but not other tenants.
TEST_F(Settings, OnlyTenantAdministratorsSetTheFooterAndEveryColleagueReadsIt) {
  auto [denied, d] = call(alice_, "POST", "/admin/org-footer", {{"footer", "<p>x</p>"}});
  EXPECT_EQ(denied, 403);
  auto [ok, body] = call(carol_, "POST", "/admin/org-footer",
                         {{"footer", "<p>Kiv Ltd <a href=\"javascript:x()\">legal</a></p>"}});
  ASSERT_EQ(ok, 200) << body.dump();
  // Only the javascript href is removed; the link element and its text stay. Alice reads it
  // although Carol wrote it.
  EXPECT_EQ(call(alice_, "GET", "/settings/mail").second["orgFooter"],
            "<p>Kiv Ltd <a>legal</a></p>");
  // Another tenant keeps its own (empty) footer.
  EXPECT_EQ(call(eve_, "GET", "/settings/mail").second["orgFooter"], "");
  // One byte over the limit is refused even for an administrator, as a 400 and not a 403.
  auto [big, b] = call(carol_, "POST", "/admin/org-footer",
                       {{"footer", std::string(settings::kMaxFooterBytes + 1, 'f')}});
  EXPECT_EQ(big, 400);
  EXPECT_TRUE(b.contains("detail"));
}

// Uses a bare client without the Authorization header that call() would add.
TEST_F(Settings, EndpointsNeedASignedInUser) {
  auto c = client();
  auto res = c.Get("/settings/mail");
  // An empty result means no HTTP response arrived at all, and reading its status would then be
  // invalid.
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 401);
}

// ---- out of office -------------------------------------------------------------

class OutOfOffice : public SettingsFixture {
 protected:
  // A failed ASSERT here leaves only this helper, not the calling test; the test goes on but is
  // marked as failed.
  void away(const Account& who, const std::string& subject = "Away",
            const std::string& text = "I am away until Monday.") {
    auto [status, body] = call(who, "POST", "/settings/out-of-office",
                               {{"enabled", true}, {"subject", subject}, {"message", text}});
    ASSERT_EQ(status, 200) << body.dump();
  }
  // Auto replies that reached the account's inbox.
  std::vector<mail::EmailRow> replies_in(const Account& a) {
    // Looks for the header text in the raw message, so ordinary mail in the same inbox is not
    // counted.
    std::vector<mail::EmailRow> out;
    for (const auto& id : in_folder(a, box(a, "inbox"))) {
      auto raw = store().raw(id);
      if (raw && raw->find("Auto-Submitted: auto-replied") != std::string::npos)
        out.push_back(*store().email(id));
    }
    return out;
  }
};

// Two messages from one sender must give one reply, carrying Bob's own subject and text and
// threaded to the first message. Both users are away, so the test also covers two auto-responders
// facing each other.
TEST_F(OutOfOffice, AnswersOncePerSenderWithTheStoredTextAndThreadHeaders) {
  away(alice_);  // so that an answer to Bob's auto reply would show
  away(bob_, "Out until Monday", "Back on Monday.");
  std::string first = message("alice@kiv.test", "bob@kiv.test", "Lunch?");
  deliver(bob_, "alice@kiv.test", first);
  // A second message within the same period, which must add no reply.
  deliver(bob_, "alice@kiv.test", message("alice@kiv.test", "bob@kiv.test", "Lunch? (2)"));
  auto replies = replies_in(alice_);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].subject, "Out until Monday");
  // Read as raw text and parsed again, so the checks cover the headers as stored and not only the
  // row's fields.
  auto raw = *store().raw(replies[0].id);
  auto parsed = mime::parse_message(raw);
  auto original = mime::parse_message(first);
  // The reply must point at the first message; the second has a different random Message-ID.
  EXPECT_EQ(parsed.in_reply_to, original.message_id);
  EXPECT_EQ(parsed.references, original.message_id);
  ASSERT_FALSE(parsed.from.empty());
  EXPECT_EQ(parsed.from[0].email, "bob@kiv.test");
  ASSERT_FALSE(parsed.text_body.empty());
  // text_body holds indexes into parts, so the text is reached through its first entry.
  EXPECT_NE(parsed.parts[parsed.text_body[0]].text.find("Back on Monday."), std::string::npos);
  // Alice is away too, but an automatic reply is never answered.
  EXPECT_EQ(replies_in(bob_).size(), 0u);
}

// Each row is deliverable mail with one reason to stay silent: a header, a missing visible
// recipient, or the sender. All rows are delivered first and the absence of answers is checked
// once at the end.
TEST_F(OutOfOffice, NeverAnswersMailThatMustNotBeAnswered) {
  away(bob_);
  struct Case {
    const char* name;
    std::string mail_from;
    std::string raw;
  };
  // In "bcc only" the To header names Carol although the mail goes to Bob. In "null sender" the
  // From header still names Alice and only the envelope sender is empty, so the silence has to
  // come from the envelope. The list rows carry one header each, so every one of them must suffice
  // alone.
  const Case cases[] = {
      {"auto-submitted", "alice@kiv.test",
       message("alice@kiv.test", "bob@kiv.test", "a", "Auto-Submitted: auto-generated\r\n")},
      {"list id", "alice@kiv.test",
       message("alice@kiv.test", "bob@kiv.test", "b", "List-Id: <team.kiv.test>\r\n")},
      {"list help only", "alice@kiv.test",
       message("alice@kiv.test", "bob@kiv.test", "b2", "List-Help: <mailto:help@kiv.test>\r\n")},
      {"list post only", "alice@kiv.test",
       message("alice@kiv.test", "bob@kiv.test", "b3", "List-Post: <mailto:team@kiv.test>\r\n")},
      {"list subscribe only", "alice@kiv.test",
       message("alice@kiv.test", "bob@kiv.test", "b4",
               "List-Subscribe: <mailto:team-join@kiv.test>\r\n")},
      {"list owner only", "alice@kiv.test",
       message("alice@kiv.test", "bob@kiv.test", "b5", "List-Owner: <mailto:owner@kiv.test>\r\n")},
      {"list archive only", "alice@kiv.test",
       message("alice@kiv.test", "bob@kiv.test", "b6",
               "List-Archive: <https://lists.kiv.test/team/>\r\n")},
      {"unusable list unsubscribe", "alice@kiv.test",
       message("alice@kiv.test", "bob@kiv.test", "b7", "List-Unsubscribe: nothing useful\r\n")},
      {"precedence bulk", "alice@kiv.test",
       message("alice@kiv.test", "bob@kiv.test", "c", "Precedence: bulk\r\n")},
      {"precedence list", "alice@kiv.test",
       message("alice@kiv.test", "bob@kiv.test", "d", "Precedence: list\r\n")},
      {"precedence junk", "alice@kiv.test",
       message("alice@kiv.test", "bob@kiv.test", "e", "Precedence: junk\r\n")},
      {"bcc only", "alice@kiv.test", message("alice@kiv.test", "carol@kiv.test", "f")},
      {"from himself", "bob@kiv.test", message("bob@kiv.test", "bob@kiv.test", "g")},
      {"no-reply sender", "no-reply@kiv.test", message("no-reply@kiv.test", "bob@kiv.test", "h")},
      {"null sender", "", message("alice@kiv.test", "bob@kiv.test", "i")},
  };
  for (const auto& c : cases) deliver(bob_, c.mail_from, c.raw);
  EXPECT_EQ(replies_in(alice_).size(), 0u);
  // Answers to outside addresses leave through the outbox and would not show in Alice's inbox, so
  // both places are checked.
  EXPECT_TRUE(outbox_files().empty());
  // And an ordinary message still gets its answer.
  deliver(bob_, "alice@kiv.test", message("alice@kiv.test", "Bob <BOB@kiv.test>", "ok"));
  // This proves that replies work at all here, and that the silent rows did not use up Alice's one
  // answer for the period. The To header also has a display name and upper-case letters, so the
  // recipient match must ignore both.
  EXPECT_EQ(replies_in(alice_).size(), 1u);
}

// Five messages from one sender take the reply count through 1, 1, 2, 2, 3: answered, repeated
// after a restart, past the interval, while turned off, and after turning on again.
TEST_F(OutOfOffice, OncePerPeriodSurvivesARestartAndANewPeriodStartsWhenTurnedOnAgain) {
  away(bob_);
  deliver(bob_, "alice@kiv.test", message("alice@kiv.test", "bob@kiv.test", "1"));
  ASSERT_EQ(replies_in(alice_).size(), 1u);
  // The second message arrives after the restart, so the record of who was answered must have been
  // stored and not just held in memory.
  restart();
  deliver(bob_, "alice@kiv.test", message("alice@kiv.test", "bob@kiv.test", "2"));
  EXPECT_EQ(replies_in(alice_).size(), 1u) << "the record of the first reply was lost";
  // Seven days later the same sender hears again.
  clock_->advance(settings::kAutoReplyIntervalSeconds + 1);
  deliver(bob_, "alice@kiv.test", message("alice@kiv.test", "bob@kiv.test", "3"));
  EXPECT_EQ(replies_in(alice_).size(), 2u);
  // Off and on again: a new absence, answered again at once.
  call(bob_, "POST", "/settings/out-of-office",
       {{"enabled", false}, {"subject", "Away"}, {"message", "I am away."}});
  // Sent while the reply is off, so the count must stay at 2.
  deliver(bob_, "alice@kiv.test", message("alice@kiv.test", "bob@kiv.test", "4"));
  EXPECT_EQ(replies_in(alice_).size(), 2u) << "answered while not away";
  away(bob_);
  deliver(bob_, "alice@kiv.test", message("alice@kiv.test", "bob@kiv.test", "5"));
  // The clock has not moved since message 3 was answered, so this reply can only come from the new
  // period that turning the setting on began.
  EXPECT_EQ(replies_in(alice_).size(), 3u);
}

// The sender has no account here, so the reply is a file in the outbox. The stored subject is
// empty, which makes the reply build one from the incoming subject: "Offer" becomes "Automatic
// reply: Offer".
TEST_F(OutOfOffice, OutsideSendersAreAnsweredThroughTheOutbox) {
  away(bob_, "", "Away.");
  deliver(bob_, "dan@example.org", message("Dan <dan@example.org>", "bob@kiv.test", "Offer"));
  auto files = outbox_files();
  ASSERT_EQ(files.size(), 1u);
  auto parsed = mime::parse_message(files[0]);
  ASSERT_EQ(parsed.to.size(), 1u);
  EXPECT_EQ(parsed.to[0].email, "dan@example.org");
  EXPECT_EQ(parsed.subject, "Automatic reply: Offer");
  // The outgoing copy must be marked as automatic too, so that other mail systems can refrain from
  // answering it.
  EXPECT_TRUE(parsed.auto_submitted);
}

// Builds a message over JMAP with its own Auto-Submitted and Precedence headers, submits it, and
// checks that Bob's reply stays silent. That holds only if the headers survive both creation and
// submission.
TEST_F(OutOfOffice, JmapCreatedMessagesKeepTheHeadersThatStopAutoReplies) {
  away(bob_);
  auto drafts = box(alice_, "drafts");
  // The header values start with a blank because the plain "header:" form of JMAP takes the raw
  // text after the colon.
  Json created = jmap(alice_, "Email/set",
                      {{"accountId", alice_.id},
                       {"create",
                        {{"d",
                          {{"mailboxIds", {{drafts, true}}},
                           {"from", {{{"email", "alice@kiv.test"}}}},
                           {"to", {{{"email", "bob@kiv.test"}}}},
                           {"subject", "Digest"},
                           {"header:Auto-Submitted", " auto-generated"},
                           {"header:Precedence", " bulk"},
                           {"bodyValues", {{"t", {{"value", "Numbers."}}}}},
                           {"textBody", {{{"partId", "t"}, {"type", "text/plain"}}}}}}}}});
  // A JMAP response is [name, arguments, id], so index 1 holds the arguments. A refused creation
  // would be missing from "created", and the id read below would not exist.
  ASSERT_TRUE(created[1]["created"].contains("d")) << created.dump();
  std::string id = created[1]["created"]["d"]["id"];
  Json sent = jmap(alice_, "EmailSubmission/set",
                   {{"accountId", alice_.id}, {"create", {{"s", {{"emailId", id}}}}}});
  ASSERT_TRUE(sent[1]["created"].contains("s")) << sent.dump();
  // Shows that the message did reach Bob; without this, an undelivered message would also pass the
  // check for no reply.
  EXPECT_EQ(in_folder(bob_, box(bob_, "inbox")).size(), 1u);
  EXPECT_EQ(replies_in(alice_).size(), 0u);
}

}  // namespace
}  // namespace workspace::testing
