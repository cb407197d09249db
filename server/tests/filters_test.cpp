// Filter rules over real HTTP: the whole list is checked before anything is
// stored, and delivery applies the first enabled matching rule.
#include <gtest/gtest.h>

#include "delivery/outgoing.h"
#include "settings_fixture.h"

namespace workspace::testing {
namespace {

using Json = nlohmann::json;

// Builds one rule in the shape the filter API takes. The name stays empty, so a test that wants
// the rule named in an error message sets it afterwards. Conditions and actions may each be given
// as one object or as an array.
Json rule(const std::string& id, const Json& conditions, const Json& actions,
          const std::string& match = "all", bool enabled = true) {
  // A braced list of one Json copies it rather than making an array of it.
  auto list = [](const Json& j) { return j.is_array() ? j : Json::array({j}); };
  // {act("star")} can arrive as the bare object {"type":"star"} and is sent as a list of one,
  // while {act("delete"), act("star")} is already an array and passes unchanged. So does
  // Json::array(), which is how the tests send a rule with no conditions or no actions.
  return {{"id", id},        {"name", ""},         {"match", match},
          {"conditions", list(conditions)}, {"actions", list(actions)}, {"enabled", enabled}};
}
Json cond(const std::string& field, const std::string& op, const std::string& value) {
  return {{"field", field}, {"op", op}, {"value", value}};
}
Json file_into(const std::string& name) { return {{"type", "fileInto"}, {"mailbox", name}}; }
// Carries no parameters, so act("fileInto") gives an action that lacks its mailbox; the bad-list
// test uses just that.
Json act(const std::string& type) { return {{"type", type}}; }

class Filters : public SettingsFixture {
 protected:
  // The folder is made after the base fixture is set up, because it goes into that fixture's
  // store, for bob_.
  void SetUp() override {
    SettingsFixture::SetUp();
    receipts_ = store().create_mailbox(bob_.id, "Receipts", std::nullopt);
  }
  // The folder's id, as found in an email's mailbox_ids. Rules name the folder as "Receipts"
  // instead, so a passing test also shows that the name was resolved to this id.
  std::string receipts_;
};

// The second rule is disabled and matches "any", so a server that dropped these fields and filled
// in defaults would fail the comparison.
TEST_F(Filters, AGoodListIsStoredInOrderAndReadBack) {
  // The spaces around " invoice " must come back as sent: the value is not trimmed when stored.
  Json rules = Json::array({rule("r1", {cond("subject", "contains", " invoice ")},
                                 {file_into("Receipts"), act("markRead")}),
                            rule("r2", {cond("from", "is", "boss@kiv.test")}, {act("star")}, "any",
                                 false)});
  auto [status, body] = call(bob_, "PUT", "/filters", {{"rules", rules}});
  ASSERT_EQ(status, 200) << body.dump();
  EXPECT_EQ(body["rules"], rules);
  EXPECT_EQ(call(bob_, "GET", "/filters").second["rules"], rules);
  // Alice never stored a list, so her empty one shows that lists are kept per user.
  EXPECT_EQ(call(alice_, "GET", "/filters").second["rules"], Json::array());
}

// A good list is stored first. Each case then sends that same good rule followed by a bad one, so
// a server that saved rules while checking them, or cleared the old list first, would be caught by
// the last line.
TEST_F(Filters, ABadListIsRefusedNamingTheRuleAndNothingIsStored) {
  Json good = rule("ok", {cond("subject", "contains", "x")}, {act("star")});
  ASSERT_EQ(call(bob_, "PUT", "/filters", {{"rules", {good}}}).first, 200);
  Json named = good;
  named["name"] = "Receipts";
  struct Case {
    const char* name;
    Json second;  // put after a good rule
    // A piece of text the answer's "detail" must contain, so that the refusal is for the intended
    // reason and not for some other mistake in the rule.
    const char* detail;
  };
  // Each entry is wrong in one way only. "duplicate id" is a sound rule by itself: it clashes
  // because "ok" is also the id of the good rule sent before it.
  const Case cases[] = {
      {"unknown field", rule("b", {cond("body", "contains", "x")}, {act("star")}), "Rule 2"},
      {"unknown op", rule("b", {cond("from", "matches", "x")}, {act("star")}), "unknown operator"},
      {"unknown action", rule("b", {cond("from", "is", "x")}, {act("forward")}), "unknown type"},
      {"delete with another action",
       rule("b", {cond("from", "is", "x")}, {act("delete"), act("star")}), "only action"},
      {"no condition", rule("b", Json::array(), {act("star")}), "condition"},
      {"blank value", rule("b", {cond("to", "is", "  ")}, {act("star")}), "no value"},
      {"no action", rule("b", {cond("to", "is", "x")}, Json::array()), "action"},
      {"fileInto without folder", rule("b", {cond("to", "is", "x")}, {act("fileInto")}),
       "mailbox"},
      {"same action twice", rule("b", {cond("to", "is", "x")}, {act("star"), act("star")}),
       "twice"},
      {"duplicate id", rule("ok", {cond("to", "is", "x")}, {act("star")}), "id"},
      {"bad match", rule("b", {cond("to", "is", "x")}, {act("star")}, "most"), "match"},
      {"not an object", Json("rule"), "Rule 2"},
  };
  for (const auto& c : cases) {
    Json second = c.second;
    // Setting a key on a JSON string throws, so the "not an object" case goes without a name.
    if (second.is_object()) second["name"] = "Receipts";
    auto [status, body] = call(bob_, "PUT", "/filters", {{"rules", {good, second}}});
    EXPECT_EQ(status, 400) << c.name;
    std::string detail = body.value("detail", "");
    EXPECT_NE(detail.find(c.detail), std::string::npos) << c.name << ": " << detail;
    if (second.is_object()) {
      // Rules are counted from 1 in messages, so the bad rule, at index 1, is "Rule 2", followed
      // by its name in quotes.
      EXPECT_NE(detail.find("Rule 2 (\"Receipts\")"), std::string::npos) << detail;
    }
  }
  Json too_many = Json::array();
  // Every rule is valid and has an id of its own, r0 to r200, which leaves the number of rules as
  // the only ground for refusal.
  for (int i = 0; i < 201; ++i)
    too_many.push_back(rule("r" + std::to_string(i), {cond("to", "is", "x")}, {act("star")}));
  EXPECT_EQ(call(bob_, "PUT", "/filters", {{"rules", too_many}}).first, 400);
  EXPECT_EQ(call(bob_, "PUT", "/filters", {{"rules", "all"}}).first, 400);
  // After all the refusals the list is still the one stored at the start.
  EXPECT_EQ(call(bob_, "GET", "/filters").second["rules"], Json::array({good}));
}

// Each case replaces bob's whole rule list, delivers one message and looks at where that message
// ended up. Earlier messages stay in the store but do no harm, since the checks go by the new
// message's id.
TEST_F(Filters, DeliveryAppliesTheFirstEnabledMatchingRule) {
  struct Case {
    const char* name;
    Json rules;
    std::string raw;
    std::string folder;  // "receipts" or a role
    // Compared as a whole set: an unexpected keyword fails the case just as a missing one does,
    // and {} means none at all.
    std::set<std::string> keywords;
  };
  const std::string to = "bob@kiv.test";
  const Case cases[] = {
      {"encoded subject, other case",
       {rule("a", {cond("subject", "contains", "invoice")}, {file_into("Receipts")})},
       message("shop@example.org", to, "=?UTF-8?B?WW91ciBJTlZPSUNFICMxMg==?="),  // Your INVOICE #12
       "receipts",
       {}},
      {"encoded display name, non-ASCII case",
       {rule("a", {cond("from", "contains", "JÜRGEN")}, {act("star")})},
       message("=?UTF-8?Q?J=C3=BCrgen_M=C3=BCller?= <jm@example.org>", to, "Hi"),
       "inbox",
       {"$flagged"}},
      {"any address of a list",
       {rule("a", {cond("to", "contains", "TEAM@")}, {act("markRead")})},
       message("x@example.org", "a@example.org, Team <team@kiv.test>, bob@kiv.test", "Hi"),
       "inbox",
       {"$seen"}},
      {"cc", {rule("a", {cond("cc", "is", "Boss <BOSS@kiv.test>")}, {act("star")})},
       message("x@example.org", to, "Hi", "Cc: boss@kiv.test\r\n"), "inbox", {"$flagged"}},
      {"is compares the whole address",
       {rule("a", {cond("from", "is", "billing@acme.example")}, {file_into("Receipts")})},
       message("billing@acme.example.evil.org", to, "Pay"), "inbox", {}},
      {"contains finds part of it",
       {rule("a", {cond("from", "contains", "billing@acme.example")}, {file_into("Receipts")})},
       message("billing@acme.example.evil.org", to, "Pay"), "receipts", {}},
      {"is compares the whole subject",
       {rule("a", {cond("subject", "is", "hello")}, {act("star")})},
       message("x@example.org", to, "Hello world"), "inbox", {}},
      {"is ignores case", {rule("a", {cond("subject", "is", "hello")}, {act("star")})},
       message("x@example.org", to, "HELLO"), "inbox", {"$flagged"}},
      {"disabled rule",
       {rule("a", {cond("subject", "contains", "hi")}, {act("star")}, "all", false)},
       message("x@example.org", to, "Hi"), "inbox", {}},
      {"first match wins",
       {rule("a", {cond("subject", "contains", "hi")}, {act("markRead")}),
        rule("b", {cond("subject", "contains", "hi")}, {act("star"), file_into("Receipts")})},
       message("x@example.org", to, "Hi"), "inbox", {"$seen"}},
      {"later rule when the first does not match",
       {rule("a", {cond("subject", "contains", "nope")}, {act("markRead")}),
        rule("b", {cond("subject", "contains", "hi")}, {act("star"), file_into("Receipts")})},
       message("x@example.org", to, "Hi"), "receipts", {"$flagged"}},
      {"all needs every condition",
       {rule("a", {cond("subject", "contains", "hi"), cond("from", "contains", "nope")},
             {act("star")})},
       message("x@example.org", to, "Hi"), "inbox", {}},
      {"any needs one",
       {rule("a", {cond("subject", "contains", "nope"), cond("from", "contains", "x@")},
             {act("star")}, "any")},
       message("x@example.org", to, "Hi"), "inbox", {"$flagged"}},
      {"a missing folder files into the inbox",
       {rule("a", {cond("subject", "contains", "hi")}, {file_into("Gone"), act("markRead")})},
       message("x@example.org", to, "Hi"), "inbox", {"$seen"}},
      {"folder name in another case",
       {rule("a", {cond("subject", "contains", "hi")}, {file_into("receipts")})},
       message("x@example.org", to, "Hi"), "receipts", {}},
      {"delete goes to the trash",
       {rule("a", {cond("subject", "contains", "spam")}, {act("delete")})},
       message("x@example.org", to, "SPAM offer"), "trash", {}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(call(bob_, "PUT", "/filters", {{"rules", c.rules}}).first, 200) << c.name;
    // The sender given here is the same in every case while the From header varies, so the "from"
    // conditions are shown to read the header.
    std::string id = deliver(bob_, "x@example.org", c.raw);
    ASSERT_FALSE(id.empty()) << c.name;
    auto email = store().email(id);
    std::string expected = c.folder == "receipts" ? receipts_ : box(bob_, c.folder);
    // The list must hold exactly one id: filing puts the mail in the folder instead of the inbox,
    // not in both.
    EXPECT_EQ(email->mailbox_ids, std::vector<std::string>{expected}) << c.name;
    EXPECT_EQ(email->keywords, c.keywords) << c.name;
  }
}

// The rule matches the blocked sender as well, so the two compete for the first message and the
// block has to win.
TEST_F(Filters, TheBlockListStillSendsBlockedSendersToJunk) {
  ASSERT_EQ(call(bob_, "POST", "/filters/block", {{"email", "pest@example.org"}}).first, 200);
  Json rules = {rule("a", {cond("from", "contains", "pest")}, {file_into("Receipts")})};
  ASSERT_EQ(call(bob_, "PUT", "/filters", {{"rules", rules}}).first, 200);
  std::string id = deliver(bob_, "pest@example.org",
                           message("pest@example.org", "bob@kiv.test", "Buy"));
  EXPECT_EQ(store().email(id)->mailbox_ids, std::vector<std::string>{box(bob_, "junk")});
  // This address contains "pest" but is not the blocked one. It lands in Receipts, which proves
  // that the rule works and that the block alone sent the first message to junk.
  std::string other = deliver(bob_, "fine@example.org",
                              message("pest-control@example.org", "bob@kiv.test", "Quote"));
  EXPECT_EQ(store().email(other)->mailbox_ids, std::vector<std::string>{receipts_});
}

// Takes the path of mail submitted by a local user instead of deliver(), to show that the
// recipient's rules apply there too.
TEST_F(Filters, MailFromAnotherUserIsFiledOnSubmission) {
  Json rules = {rule("a", {cond("subject", "contains", "invoice")}, {file_into("Receipts")})};
  ASSERT_EQ(call(bob_, "PUT", "/filters", {{"rules", rules}}).first, 200);
  auto report = delivery::send_outgoing(
      app(), {delivery::Origin::submission, "alice@kiv.test", {"bob@kiv.test"},
              message("alice@kiv.test", "bob@kiv.test", "March invoice")});
  ASSERT_EQ(report.delivered.size(), 1u);
  // One copy in Receipts and none in the inbox: the mail was filed, not duplicated.
  EXPECT_EQ(in_folder(bob_, receipts_).size(), 1u);
  EXPECT_EQ(in_folder(bob_, box(bob_, "inbox")).size(), 0u);
}

}  // namespace
}  // namespace workspace::testing
