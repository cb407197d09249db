// The address book: Contact/get, /set and /changes over HTTP, vCard files
// as address books write them, the import and export round trip, and the
// recipient suggestions.

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "contacts/vcard.h"
#include "jmap_fixture.h"
#include "mail/service.h"
#include "test_server.h"

using nlohmann::json;
using workspace::contacts::parse_vcards;
using workspace::testing::list;

namespace {

const json kUsing = {"urn:ietf:params:jmap:core", "urn:ietf:params:jmap:mail",
                     "urn:ietf:params:jmap:contacts"};

// Each test gets its own server with two users, Alice and Bob. The fixture's constructor runs
// before server_ exists, so server() may be used only from SetUp on.
class ContactsTest : public workspace::testing::JmapFixture {
 protected:
  ContactsTest() : JmapFixture(kUsing) {}
  workspace::testing::TestServer& server() override { return server_; }
  void SetUp() override {
    alice_ = server_.add_user("alice");
    bob_ = server_.add_user("bob");
    alice_token_ = token(alice_);
    bob_token_ = token(bob_);
  }
  // The arguments of the answer to one call, in the caller's own account
  // unless `args` names another; `expected` is the answer's name.
  json answer(const std::string& tok, const std::string& name, json args,
              const std::string& expected) {
    // Whatever token isn't alice_token_ counts as Bob's. A test that renews Alice's token must
    // therefore store it in alice_token_, or the call would go to Bob's account.
    if (!args.contains("accountId")) args["accountId"] = tok == alice_token_ ? alice_.id : bob_.id;
    auto [answered, res] = one(tok, name, args);
    EXPECT_EQ(answered, expected) << res.dump();
    return res;
  }
  // A JMAP method that succeeds answers under its own name, so the call's name is also the
  // expected one.
  json jmap(const std::string& tok, const std::string& name, json args) {
    return answer(tok, name, std::move(args), name);
  }
  // A method-level failure is answered under the name "error", with its kind in "type".
  json jmap_error(const std::string& tok, const std::string& name, json args) {
    return answer(tok, name, std::move(args), "error");
  }
  std::pair<int, json> import(const std::string& tok, const std::string& text) {
    auto r = client(tok).Post("/contacts/import", text, "text/vcard");
    EXPECT_TRUE(r);
    // A request without any answer gives status 0 and null, which no expected status matches.
    if (!r) return {0, json()};
    // Parsing without exceptions: a body that isn't JSON becomes a discarded value, and the caller
    // can still look at the status.
    return {r->status, json::parse(r->body, nullptr, false)};
  }
  // Imports `text` for the user of `tok` and checks the answer: how many
  // cards were added and how many skipped.
  void expect_import(const std::string& tok, const std::string& text, int imported, int skipped) {
    auto [status, counts] = import(tok, text);
    // ASSERT leaves only this helper. Tests whose later steps need the cards wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_EQ(status, 200) << counts.dump();
    EXPECT_EQ(counts, (json{{"imported", imported}, {"skipped", skipped}}));
  }
  // The whole address book of the user of `tok`.
  json book(const std::string& tok) { return jmap(tok, "Contact/get", {{"ids", nullptr}})["list"]; }
  std::string export_text(const std::string& tok) {
    auto r = client(tok).Get("/contacts/export");
    EXPECT_TRUE(r);
    if (!r) return "";
    EXPECT_EQ(r->status, 200);
    return r->body;
  }

  workspace::testing::TestServer server_;
  workspace::User alice_, bob_;
  std::string alice_token_, bob_token_;
};

TEST_F(ContactsTest, CreateUpdateDestroyAndChanges) {
  // Taken while the book is still empty; the later Contact/changes calls measure from here.
  std::string state0 = jmap(alice_token_, "Contact/get", {{"ids", nullptr}})["state"];

  // The first contact has blanks around its values and an e-mail of blanks only, to show trimming
  // and dropping; the second has nothing but a last name.
  json set = jmap(alice_token_, "Contact/set",
                  {{"create",
                    {{"a",
                      {{"firstName", " Ada "},
                       {"lastName", "Lovelace"},
                       {"emails", list(json{{"kind", "work"}, {"value", " ada@engine.example "}},
                                       json{{"kind", nullptr}, {"value", "  "}})},
                       {"organization", "Analytical"}}},
                     {"l", json::object({{"lastName", "Babbage"}})}}}});
  // The id is read next, so the test can't go on without the created entry.
  ASSERT_TRUE(set["created"].contains("a")) << set.dump();
  std::string ada = set["created"]["a"]["id"];
  // No name was given: it is put together from the trimmed first name "Ada" and the last name
  // "Lovelace".
  EXPECT_EQ(set["created"]["a"]["name"], "Ada Lovelace");  // derived
  ASSERT_TRUE(set["created"].contains("l")) << set.dump();
  std::string babbage = set["created"]["l"]["id"];

  json got = jmap(alice_token_, "Contact/get", {{"ids", list(ada)}})["list"][0];
  EXPECT_EQ(got["firstName"], "Ada");
  // The address lost its surrounding blanks, and the entry that was blank throughout is gone.
  EXPECT_EQ(got["emails"], json::parse(R"([{"kind":"work","value":"ada@engine.example"}])"));
  // Members left out at creation still appear: lists as empty, single values as null.
  EXPECT_EQ(got["phones"], json::array());
  EXPECT_TRUE(got["jobTitle"].is_null());

  // Refused creations say which member is wrong, and store nothing.
  const json mobile = {{"kind", "mobile"}, {"value", "+44 1"}};
  // The phone in these objects is valid as a list entry, so the first two are refused for lacking
  // a name and the third for its shape. The rest have a last name and one wrong member each.
  const struct {
    const char* what;
    json object;
    json properties;  // null: the object as a whole is refused
  } refused[] = {
      {"a phone alone names nobody", json::object({{"phones", list(mobile)}}), nullptr},
      {"an organisation alone names nobody",
       json::object({{"organization", "Analytical"}, {"phones", list(mobile)}}), nullptr},
      {"phones as one object, not a list",
       {{"lastName", "Phone"}, {"phones", mobile}},
       list("phones")},
      {"emails as text", {{"lastName", "Text"}, {"emails", "x@y.example"}}, list("emails")},
      {"a kind not offered",
       {{"lastName", "Kind"}, {"emails", list(json{{"kind", "pager"}, {"value", "p@y.example"}})}},
       list("emails")},
      {"a member the contact does not have",
       {{"lastName", "Nick"}, {"nickname", "N"}},
       list("nickname")},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.what);
    json answer = jmap(alice_token_, "Contact/set", {{"create", json::object({{"x", r.object}})}});
    // Both a null and an empty "created" count as nothing created.
    EXPECT_TRUE(answer["created"].is_null() || answer["created"].empty()) << answer.dump();
    EXPECT_EQ(answer["notCreated"]["x"]["type"], "invalidProperties") << answer.dump();
    if (r.properties.is_null())
      EXPECT_FALSE(answer["notCreated"]["x"].contains("properties")) << answer.dump();
    else
      EXPECT_EQ(answer["notCreated"]["x"]["properties"], r.properties) << answer.dump();
  }
  // Still Ada and Babbage only, after six refusals.
  EXPECT_EQ(book(alice_token_).size(), 2u);

  // An update touches only the members it names; without `name` the name stays.
  json upd = jmap(
      alice_token_, "Contact/set",
      {{"update", json::object({{ada, {{"jobTitle", "Programmer"}, {"firstName", "Augusta"}}}})}});
  EXPECT_TRUE(upd["updated"].contains(ada)) << upd.dump();
  got = jmap(alice_token_, "Contact/get", {{"ids", list(ada)}})["list"][0];
  EXPECT_EQ(got["jobTitle"], "Programmer");
  // The first name is now "Augusta", yet the name isn't derived again: derivation happens at
  // creation, and an update has to name it.
  EXPECT_EQ(got["name"], "Ada Lovelace");
  EXPECT_EQ(got["organization"], "Analytical");

  // A refused update changes nothing.
  json bad_update =
      jmap(alice_token_, "Contact/set", {{"update", json::object({{ada, {{"phones", mobile}}}})}});
  EXPECT_EQ(bad_update["notUpdated"][ada]["properties"], list("phones")) << bad_update.dump();
  // Compares the whole contact with the copy read after the good update, so a change to any member
  // would show.
  EXPECT_EQ(jmap(alice_token_, "Contact/get", {{"ids", list(ada)}})["list"][0], got);

  json changes = jmap(alice_token_, "Contact/changes", {{"sinceState", state0}});
  // Ada was created and then updated after state0 but is reported once, as created: two created,
  // none updated.
  EXPECT_EQ(changes["created"].size(), 2u) << changes.dump();
  EXPECT_EQ(changes["updated"].size(), 0u);
  // Lies after the creations and the update, so the destroy that follows is the only change since.
  std::string state1 = changes["newState"];

  json destroyed = jmap(alice_token_, "Contact/set", {{"destroy", list(babbage)}});
  EXPECT_EQ(destroyed["destroyed"], list(babbage)) << destroyed.dump();
  changes = jmap(alice_token_, "Contact/changes", {{"sinceState", state1}});
  EXPECT_EQ(changes["destroyed"], list(babbage)) << changes.dump();
  EXPECT_EQ(changes["created"], json::array());
  EXPECT_EQ(changes["updated"], json::array());
  // From the first state, the contact that came and went is not mentioned.
  changes = jmap(alice_token_, "Contact/changes", {{"sinceState", state0}});
  EXPECT_EQ(changes["created"], list(ada)) << changes.dump();
  EXPECT_EQ(changes["destroyed"], json::array());

  // Unknown ids are refused one by one inside a normal Contact/set answer, not as an error of the
  // whole call.
  json missing = jmap(
      alice_token_, "Contact/set",
      {{"update", json::object({{"k999999", {{"notes", "x"}}}})}, {"destroy", list("k999999")}});
  EXPECT_EQ(missing["notUpdated"]["k999999"]["type"], "notFound");
  EXPECT_EQ(missing["notDestroyed"]["k999999"]["type"], "notFound");

  // Here the call as a whole fails, because there is no known state to count from; the client has
  // to read the book afresh.
  json bad = jmap_error(alice_token_, "Contact/changes", {{"sinceState", "999999999"}});
  EXPECT_EQ(bad["type"], "cannotCalculateChanges");

  // Another user's address book stays apart.
  EXPECT_EQ(book(bob_token_), json::array());
  json foreign =
      jmap_error(bob_token_, "Contact/get", {{"ids", nullptr}, {"accountId", alice_.id}});
  // Checks only that the refusal has a type, not which one.
  EXPECT_TRUE(foreign.contains("type")) << foreign.dump();
}

// A destroyed contact's record ages by the server's clock, as the mail
// types' do: whichever way that clock stands from the machine's, a state
// taken just before a destroy lists it, and a month later is too old.
TEST_F(ContactsTest, DestroyedContactsAgeByTheServerClock) {
  std::int64_t moved = 0;  // how far the server's clock stands from the machine's
  // Five years behind the machine's clock, then forty days ahead. An age taken from the machine's
  // clock would go wrong in one direction or the other.
  for (std::int64_t offset : {std::int64_t{-5} * 365 * 24 * 3600, std::int64_t{40} * 24 * 3600}) {
    SCOPED_TRACE(offset);
    // advance() moves the clock by a difference, while offset is a distance from the machine's
    // clock. Subtracting what was already moved makes the second round start at forty days ahead,
    // whatever the first one added.
    server_.clock().advance(offset - moved);
    moved = offset;
    // A fresh token after each move of the clock, kept in alice_token_ because answer() recognises
    // Alice by it.
    alice_token_ = token(alice_);
    json created = jmap(alice_token_, "Contact/set",
                        {{"create", json::object({{"c", json::object({{"lastName", "Gone"}})}})}});
    std::string id = created["created"]["c"]["id"];
    // An empty id list fetches no contacts but still brings the current state.
    std::string before = jmap(alice_token_, "Contact/get", {{"ids", json::array()}})["state"];
    jmap(alice_token_, "Contact/set", {{"destroy", list(id)}});
    EXPECT_EQ(jmap(alice_token_, "Contact/changes", {{"sinceState", before}})["destroyed"],
              list(id));
    // One hour past the longest age, so the record is clearly too old and the result doesn't hang
    // on a second.
    server_.clock().advance(workspace::mail::kTombstoneMaxAgeSeconds + 3600);
    moved += workspace::mail::kTombstoneMaxAgeSeconds + 3600;
    alice_token_ = token(alice_);
    EXPECT_EQ(jmap_error(alice_token_, "Contact/changes", {{"sinceState", before}})["type"],
              "cannotCalculateChanges");
  }
}

// Cards as address books write them, and broken ones.
TEST(VCardFiles, RealWorldShapes) {
  // `cards` counts the usable cards and `unusable` the rejected ones. `check` may index up to
  // `cards`, since the loop at the end confirms that number first.
  struct Case {
    const char* what;
    std::string text;
    std::size_t cards, unusable;
    std::function<void(const std::vector<workspace::contacts::Contact>&)> check;
  };
  const std::vector<Case> cases = {
      {"3.0 from a desktop address book: groups, TYPE lists, folding, Base64 photo",
       "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//Apple Inc.//Mac OS X 10.15.7//EN\r\n"
       "N:Lef\xc3\xa8vre;Am\xc3\xa9lie;;;\r\nFN:Am\xc3\xa9lie Lef\xc3\xa8vre\r\nORG:ACME Ltd;\r\n"
       "TITLE:Chief "
       "Engineer\r\nitem1.EMAIL;type=INTERNET;type=WORK;type=pref:amelie@acme.example\r\n"
       "EMAIL;TYPE=INTERNET,HOME:amelie.home@example.org\r\n"
       "TEL;type=CELL;type=VOICE;type=pref:+33 6 12 34 56 78\r\nitem1.X-ABLabel:_$!<Work>!$_\r\n"
       "NOTE:A long note that is folded across\r\n  two lines by the writer.\r\n"
       "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDA\r\n"
       " sLDBkSEw8UHRoftzZ2Y=\r\nEND:VCARD\r\n",
       1, 0,
       [](const auto& c) {
         EXPECT_EQ(c[0].name, "Am\xc3\xa9lie Lef\xc3\xa8vre");
         EXPECT_EQ(c[0].first_name, "Am\xc3\xa9lie");
         // The file has "ACME Ltd;": the semicolon separates units, and the empty one after it
         // leaves no trace.
         EXPECT_EQ(c[0].organization, "ACME Ltd");
         ASSERT_EQ(c[0].emails.size(), 2u);
         // The line carries INTERNET, WORK and pref, of which only WORK is a kind; the group
         // prefix "item1." doesn't hide the property.
         EXPECT_EQ(c[0].emails[0].kind, "work");
         EXPECT_EQ(c[0].emails[1].kind, "home");
         ASSERT_EQ(c[0].phones.size(), 1u);
         // CELL becomes "mobile"; VOICE and pref beside it don't matter.
         EXPECT_EQ(c[0].phones[0].kind, "mobile");
         // A fold is the line break plus one blank. The continuation starts with two, so the
         // second stays as the space between "across" and "two".
         EXPECT_EQ(c[0].notes, "A long note that is folded across two lines by the writer.");
       }},
      {"2.1 from a phone: quoted-printable UTF-8 and bare types",
       "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller;J=C3="
       "B6rg;;;\r\n"
       "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:J=C3=B6rg "
       "M=C3=BCller\r\nEMAIL;HOME:joerg@example.de\r\n"
       "TEL;CELL:+49 170 1234567\r\nEND:VCARD\r\n",
       1, 0,
       [](const auto& c) {
         EXPECT_EQ(c[0].name, "J\xc3\xb6rg M\xc3\xbcller");
         // N puts the family name first: "Müller;Jörg" once =C3=BC and =C3=B6 are decoded as
         // UTF-8.
         EXPECT_EQ(c[0].last_name,
                   "M\xc3\xbc"
                   "ller");
         // Version 2.1 writes the type bare, as in "EMAIL;HOME", without "TYPE=".
         EXPECT_EQ(c[0].emails[0].kind, "home");
         EXPECT_EQ(c[0].phones[0].kind, "mobile");
       }},
      {"2.1 in Latin-1",
       "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:Ren=E9;Fran="
       "E7ois\r\n"
       "EMAIL;INTERNET:fr@x.example\r\nEND:VCARD\r\n",
       1, 0,
       [](const auto& c) {
         // The Latin-1 byte E9 is converted to its UTF-8 form, C3 A9.
         EXPECT_EQ(c[0].last_name, "Ren\xc3\xa9");
         // This card has no FN, so the name comes from N, turned round to given name before family
         // name.
         EXPECT_EQ(c[0].name, "Fran\xc3\xa7ois Ren\xc3\xa9");
       }},
      {"4.0, two cards, quoted TYPE list, tel: URI, data: photo",
       "BEGIN:VCARD\nVERSION:4.0\nFN:Bob Stone\nN:Stone;Bob;;;\nEMAIL;TYPE=work:bob@stone.example\n"
       "TEL;VALUE=uri;TYPE=\"voice,home\":tel:+1-555-555-5555\nORG:Stone Quarry\n"
       "PHOTO:data:image/png;base64,iVBORw0KGgo=\nEND:VCARD\nBEGIN:VCARD\nVERSION:4.0\nFN:Carol\n"
       "EMAIL:carol@example.com\nEND:VCARD\n",
       2, 0,
       [](const auto& c) {
         // The "tel:" of the URI is not part of the number.
         EXPECT_EQ(c[0].phones[0].value, "+1-555-555-5555");
         // The quoted "voice,home" is one parameter value but still a list of types, and "home" is
         // picked from it.
         EXPECT_EQ(c[0].phones[0].kind, "home");
         EXPECT_EQ(c[1].name, "Carol");
         // Without a TYPE the kind stays unset; no default is filled in.
         EXPECT_FALSE(c[1].emails[0].kind.has_value());
       }},
      {"escaped commas and semicolons",
       "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Smith\\, John\r\nN:Smith;John;;;\r\nNOTE:a\\nb\\;c\r\n"
       "ORG:Big\\; Co;Dept\r\nEMAIL:john@x.example\r\nEND:VCARD\r\n",
       1, 0,
       [](const auto& c) {
         EXPECT_EQ(c[0].name, "Smith, John");
         // In "Big\; Co;Dept" the escaped semicolon is text and the bare one separates units. Only
         // the first unit is kept.
         EXPECT_EQ(c[0].organization, "Big; Co");
         EXPECT_EQ(c[0].notes, "a\nb;c");
       }},
      {"broken: a card that never ends, one naming nobody, then a good one",
       "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Cut off\r\nEMAIL:cut@x.example\r\n"
       "BEGIN:VCARD\r\nVERSION:3.0\r\nTEL:+1 2\r\nEND:VCARD\r\n"
       "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Good\r\nEND:VCARD\r\n",
       1, 2, [](const auto& c) { EXPECT_EQ(c[0].name, "Good"); }},
      {"broken: a value far too long",
       "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:" + std::string(5000, 'x') + "\r\nEND:VCARD\r\n", 0, 1,
       [](const auto&) {}},
      {"not a vCard at all", "hello\r\nworld\r\n", 0, 0, [](const auto&) {}},
      {"2.1 quoted-printable note with soft line breaks",
       "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Nora\r\nNOTE;ENCODING=QUOTED-PRINTABLE:Writes long =\r\n"
       "e-mails=0D=0Aand calls=\r\n back; often.\r\nEMAIL:nora@example.com\r\nEND:VCARD\r\n",
       1, 0,
       [](const auto& c) {
         // A "=" at the end of a line joins the next one as it stands, so the blank before "back"
         // survives. =0D=0A is a real line break and becomes one newline; the bare semicolon stays
         // text.
         EXPECT_EQ(c[0].notes, "Writes long e-mails\nand calls back; often.");
         // The joining stops where the note ends and doesn't swallow the EMAIL line.
         ASSERT_EQ(c[0].emails.size(), 1u);
       }},
      {"a folded line that splits a UTF-8 character",
       "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:M\xc3\r\n \xa5rta Sj\xc3\xb6\r\n\tberg\r\n"
       "N:Sj\xc3\xb6"
       "berg;M\xc3\xa5\r\n rta;;;\r\nEMAIL:marta@example.se\r\nEND:VCARD\r\n",
       1, 0,
       [](const auto& c) {
         // The fold falls between C3 and A5, the two bytes of one character, so lines must be
         // joined before the text is read as UTF-8. The literal is split before "berg" because a
         // hex escape would take the "b" as a further digit.
         EXPECT_EQ(c[0].name,
                   "M\xc3\xa5rta Sj\xc3\xb6"
                   "berg");
         EXPECT_EQ(c[0].first_name, "M\xc3\xa5rta");
       }},
      {"a byte-order mark before the first card",
       "\xef\xbb\xbf"
       "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:First\r\nEMAIL:first@example.com\r\nEND:VCARD\r\n"
       "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Second\r\nEND:VCARD\r\n",
       2, 0, [](const auto& c) { EXPECT_EQ(c[0].name, "First"); }},
      {"junk lines and bare groups inside a card",
       "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Junk Inside\r\nthis line is no property\r\nl.\r\n"
       ";TYPE=x:y\r\n:\r\nEMAIL;;TYPE=work:junk@example.com\r\nnot.a.name:x\r\n"
       "TEL;TYPE=\"cell:+1 5\r\nEND:VCARD\r\n",
       1, 0,
       [](const auto& c) {
         // The lines without a usable property are passed over and cost neither the card nor its
         // other members.
         ASSERT_EQ(c[0].emails.size(), 1u);
         EXPECT_EQ(c[0].emails[0].value, "junk@example.com");
         // The empty parameter in "EMAIL;;TYPE=work" is skipped and the type after it still
         // counts.
         EXPECT_EQ(c[0].emails[0].kind, "work");
         // The quote in TYPE="cell:+1 5 never closes, so the colon lies inside it and the line has
         // no value.
         EXPECT_TRUE(c[0].phones.empty());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto parsed = parse_vcards(c.text);
    // Must stop here on a wrong count, because the checks index the cards.
    ASSERT_EQ(parsed.cards.size(), c.cards);
    // In the case with a card that never ends the count is 2: the card cut off by the next BEGIN,
    // and the one with only a phone number.
    EXPECT_EQ(parsed.unusable, c.unusable);
    c.check(parsed.cards);
  }
}

TEST_F(ContactsTest, ImportSkipsDuplicatesAndBrokenCardsAndExportRoundTrips) {
  // Four cards: Ada, her address again in capitals, a named contact with only a phone, and a phone
  // without a name. The third has no address, so a repeated import can recognise it only by its
  // other members.
  const std::string file =
      "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ada Lovelace\r\nN:Lovelace;Ada;;;\r\n"
      "EMAIL;TYPE=WORK:ada@engine.example\r\nTEL;TYPE=CELL:+44 20 1\r\nORG:Analytical\\, Ltd\r\n"
      "TITLE:Programmer\r\nNOTE:first line\\nsecond; line\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ada again\r\nEMAIL:ADA@engine.example\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:No Mail\r\nTEL;TYPE=HOME:+1 3\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\r\nVERSION:3.0\r\nTEL:+1 4\r\nEND:VCARD\r\n";
  // Two are added. The second card is skipped as a duplicate of one from the same file, its
  // address compared without regard to case, and the fourth because it names nobody.
  ASSERT_NO_FATAL_FAILURE(expect_import(alice_token_, file, 2, 2));
  json alices = book(alice_token_);
  ASSERT_EQ(alices.size(), 2u);
  EXPECT_EQ(alices[0]["organization"], "Analytical, Ltd");
  EXPECT_EQ(alices[0]["notes"], "first line\nsecond; line");  // its bare semicolon as written
  EXPECT_EQ(alices[1]["name"], "No Mail");

  // Importing the same file again adds nothing.
  expect_import(alice_token_, file, 0, 4);

  // What is exported imports elsewhere as the same contacts, and exports the same text.
  std::string exported = export_text(alice_token_);
  EXPECT_NE(exported.find("BEGIN:VCARD"), std::string::npos);
  // Bob's book was empty, so nothing counts as a duplicate.
  expect_import(bob_token_, exported, 2, 0);
  EXPECT_EQ(export_text(bob_token_), exported);
  json a = book(alice_token_);
  json b = book(bob_token_);
  ASSERT_EQ(a.size(), b.size());
  // Ids belong to the book they were given in, so they are taken out before the contacts are
  // compared.
  for (std::size_t i = 0; i < a.size(); ++i) {
    a[i].erase("id");
    b[i].erase("id");
  }
  EXPECT_EQ(a, b);
  // And importing its own export skips everything.
  expect_import(alice_token_, exported, 0, 2);

  // Something that is no vCard is refused, and nothing is stored.
  EXPECT_EQ(import(alice_token_, "just text").first, 400);
  EXPECT_EQ(book(alice_token_).size(), 2u);
}

// A file as a phone exports it: a byte-order mark, 2.1 quoted-printable with
// soft line breaks, a fold inside a character and a stray line.
TEST_F(ContactsTest, ImportReadsRealWorldFilesWhole) {
  // The first card gives the same person twice in different ways: N in quoted-printable, FN as raw
  // UTF-8 with a fold inside the "å".
  const std::string file =
      "\xef\xbb\xbf"
      "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Sj=C3=B6berg;M=C3="
      "A5rta\r\n"
      "FN:M\xc3\r\n \xa5rta Sj\xc3\xb6"
      "berg\r\nX-JUNK LINE WITHOUT COLON\r\n"
      "EMAIL;PREF;INTERNET:marta@example.se\r\n"
      "NOTE;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Writes long =\r\ne-mails.\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Ola\r\nEMAIL:ola@example.no\r\nEND:VCARD\r\n";
  // Nothing is skipped: the line without a colon is ignored, and the card around it is kept.
  ASSERT_NO_FATAL_FAILURE(expect_import(alice_token_, file, 2, 0));
  json contacts = book(alice_token_);
  ASSERT_EQ(contacts.size(), 2u);
  EXPECT_EQ(contacts[0]["name"],
            "M\xc3\xa5rta Sj\xc3\xb6"
            "berg");
  // PREF and INTERNET are not kinds, so the kind is null.
  EXPECT_EQ(contacts[0]["emails"], json::parse(R"([{"kind":null,"value":"marta@example.se"}])"));
  EXPECT_EQ(contacts[0]["notes"], "Writes long e-mails.");
  EXPECT_EQ(contacts[1]["name"], "Ola");
}

// The running number goes into both name and address, so no card is a duplicate of another and the
// whole count must be imported.
std::string bulk_cards(std::size_t count, const std::string& domain) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    auto n = std::to_string(i);
    out += "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Person " + n + "\r\nEMAIL:p" + n + "@" + domain +
           "\r\nEND:VCARD\r\n";
  }
  return out;
}

// A book larger than one answer is read in pages of Contact/query.
TEST_F(ContactsTest, ABookLargerThanOneAnswerIsReadInPages) {
  constexpr std::size_t kCount = 1001;  // one past maxObjectsInGet
  ASSERT_NO_FATAL_FAILURE(
      expect_import(alice_token_, bulk_cards(kCount, "pages.example"), kCount, 0));
  // Asking for the whole book is refused outright, not cut to the first thousand.
  EXPECT_EQ(jmap_error(alice_token_, "Contact/get", {{"ids", nullptr}})["type"], "requestTooLarge");

  std::set<std::string> seen;
  std::string last_name;
  // The query sets no limit and relies on pages of 1000: positions 0 and 1000 give 1000 contacts
  // and 1, and position 2000 gives the empty page that ends the loop.
  for (std::int64_t position = 0;; position += 1000) {
    // "#ids" takes the ids from the query's answer in the same request, so a page needs one round
    // trip and no copying of ids.
    json res = call(alice_token_,
                    {{"Contact/query",
                      {{"accountId", alice_.id}, {"position", position}, {"calculateTotal", true}},
                      "q"},
                     {"Contact/get",
                      {{"accountId", alice_.id},
                       {"#ids", {{"resultOf", "q"}, {"name", "Contact/query"}, {"path", "/ids"}}},
                       {"properties", {"name"}}},
                      "g"}});
    const json& query = res["methodResponses"][0];
    ASSERT_EQ(query[0], "Contact/query") << query.dump();
    // The total is that of the whole book, on the empty last page too.
    EXPECT_EQ(query[1]["total"], kCount);
    const json& page = res["methodResponses"][1][1]["list"];
    if (page.empty()) break;
    EXPECT_LE(page.size(), 1000u);
    for (const json& c : page) {
      // insert() reports false for an id already seen, which catches a contact that appears on two
      // pages.
      EXPECT_TRUE(seen.insert(c["id"].get<std::string>()).second);
      std::string name = c["name"];
      // The comparison is by bytes, so "Person 10" comes before "Person 2". last_name outlives the
      // loop's rounds and so also checks the step from one page to the next.
      EXPECT_LE(last_name, name);  // in name order across pages
      last_name = name;
    }
  }
  // Together with the check for repeats, this shows that the pages left no contact out.
  EXPECT_EQ(seen.size(), kCount);

  // Arguments that Contact/query must refuse, each with the error type expected; answer() adds the
  // account.
  struct Refusal {
    json args;
    const char* type;
  };
  const Refusal refusals[] = {
      {{{"filter", {{"text", "x"}}}}, "unsupportedFilter"},
      {{{"sort", json::array({{{"property", "name"}}})}}, "unsupportedSort"},
      {{{"position", -1}}, "invalidArguments"},
      {{{"limit", "ten"}}, "invalidArguments"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.args.dump());
    EXPECT_EQ(jmap_error(alice_token_, "Contact/query", r.args)["type"], r.type);
  }
}

// While one user imports a large address book, another user's requests are
// answered at their usual pace: the import holds the database only briefly
// at a time.
TEST_F(ContactsTest, ALargeImportDoesNotHoldUpOtherUsers) {
  constexpr std::size_t kCount = 20000;
  const std::string file = bulk_cards(kCount, "bulk.example");
  // The flag is shared between the threads and so is atomic. `result` needs no lock: the import
  // thread writes it before clearing the flag, and it is read only after the join.
  std::atomic<bool> importing{true};
  std::pair<int, json> result;
  std::thread import_thread([&] {
    auto c = client(alice_token_);
    // The answer comes only when the import is over, which may take longer than the client's usual
    // timeout.
    c.set_read_timeout(300);
    auto r = c.Post("/contacts/import", file, "text/vcard");
    result = r ? std::pair<int, json>{r->status, json::parse(r->body, nullptr, false)}
               : std::pair<int, json>{0, json()};
    // Cleared last and also after a failed request, otherwise the loop below would never end.
    importing = false;
  });
  auto started = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration slowest{};
  int answered_during_import = 0;
  while (importing) {
    auto t0 = std::chrono::steady_clock::now();
    auto [name, res] = one(bob_token_, "Mailbox/get", {{"accountId", bob_.id}, {"ids", nullptr}});
    auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(name, "Mailbox/get");
    // Asked again after the answer: one that arrives when the import is already over says nothing
    // about waiting and isn't counted.
    if (importing) {
      slowest = std::max(slowest, took);
      ++answered_during_import;
    }
    // Spaces Bob's requests out like ordinary use, so the loop itself isn't the load being
    // measured.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Comes before the ASSERT below, because leaving the test with the thread unjoined would end the
  // whole program.
  import_thread.join();
  auto whole = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(result.first, 200) << result.second.dump();
  EXPECT_EQ(result.second["imported"], kCount);
  // Without a single measured answer `slowest` would still be zero, and the limit below would hold
  // without proving anything.
  EXPECT_GT(answered_during_import, 0);
  EXPECT_LT(slowest, std::chrono::seconds(1));
  // The times are printed for information; only the one-second limit decides.
  std::cout << "import of " << kCount << " cards took "
            << std::chrono::duration_cast<std::chrono::milliseconds>(whole).count()
            << " ms; the slowest of " << answered_during_import << " Mailbox/get meanwhile took "
            << std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count() << " ms\n";
}

TEST_F(ContactsTest, SuggestionsPutTheMostWrittenToFirst) {
  // Zoe is only in the address book and is never written to.
  jmap(alice_token_, "Contact/set",
       {{"create",
         {{"a", {{"name", "Zoe Book"}, {"emails", list(json{{"value", "zoe@book.example"}})}}}}}});
  auto& store = workspace::mail::service(server_.app()).store();
  auto sent = *store.mailbox_by_role(alice_.id, "sent");
  // Puts n messages to `to` straight into Alice's Sent mailbox through the store; nothing is
  // delivered.
  auto send = [&](const std::string& to, int n) {
    for (int i = 0; i < n; ++i) {
      workspace::mail::NewEmail e;
      // The Message-ID joins the counter and the first three letters of the address: "0oft" for
      // the first mail to Often, "0onc" for the one to Once. That keeps the ids of the two calls
      // apart.
      e.raw = "From: alice@corp.test\r\nTo: " + to + "\r\nSubject: s" + std::to_string(i) +
              "\r\nMessage-ID: <" + std::to_string(i) + to.substr(to.find('<') + 1, 3) +
              "@corp.test>\r\n\r\nhi\r\n";
      e.mailbox_ids = {sent};
      e.received_at = 1700000000 + i;
      store.add_email(alice_.id, e);
    }
  };
  send("Often <often@x.example>", 3);
  send("Once <once@x.example>", 1);
  auto r = client(alice_token_).Get("/contacts");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  json list = json::parse(r->body)["contacts"];
  // Exactly the two people written to and Zoe; Alice, the sender, is not suggested to herself.
  ASSERT_EQ(list.size(), 3u) << list.dump();
  // Three messages against one put Often first. Name and address come from the To header, as
  // neither is in the book.
  EXPECT_EQ(list[0], json::parse(R"({"name":"Often","email":"often@x.example"})"));
  EXPECT_EQ(list[1]["email"], "once@x.example");
  // The contact from the book follows those who have been written to.
  EXPECT_EQ(list[2], json::parse(R"({"name":"Zoe Book","email":"zoe@book.example"})"));
}

}  // namespace
