// JMAP mail objects over real HTTP: header forms, bodyStructure, create with
// header fields, import and copy, Mailbox/query, Identity/get, limits, the
// session's capabilities, and the delegate rules as a table.

#include <gtest/gtest.h>
#include <httplib.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "delivery/deliver.h"
#include "jmap/mail_limits.h"
#include "jmap_fixture.h"
#include "mail/service.h"
#include "mime/build.h"
#include "test_server.h"

using nlohmann::json;

namespace {

// Checks the finer rules of JMAP mail objects: how header fields and body parts are read and
// written, how messages are imported and copied, which limits apply and what a delegate may do.
// Preparation mostly goes straight to the mail store, which is quick and not bound by access
// rights, while the behaviour under test goes over HTTP. The fixture adds users, mail and shares
// to a shared base class that supplies the request helpers. Many tests are tables whose rows hold
// an input and the expected answer, so a new rule usually means a new row.
const json kUsing = {"urn:ietf:params:jmap:core", "urn:ietf:params:jmap:mail",
                     "urn:ietf:params:jmap:submission", "urn:kiv:params:jmap:categories",
                     "urn:kiv:params:jmap:mail"};

// Adds three users and shortcuts for drafts, deliveries, downloads and shares to the common
// fixture. The base class sends the requests and reaches the server through server().
class ObjectsTest : public workspace::testing::JmapFixture {
 protected:
  ObjectsTest() : JmapFixture(kUsing) {}
  // server_ belongs to this class and is constructed after the base, so the base can use it
  // through this override only once construction has finished.
  workspace::testing::TestServer& server() override { return server_; }
  void SetUp() override {
    alice_ = server_.add_user("alice");
    bob_ = server_.add_user("bob");
    carol_ = server_.add_user("carol");
    alice_token_ = token(alice_);
    bob_token_ = token(bob_);
  }
  // Asks the store and not the server's HTTP side, so it also finds mailboxes that a test's token
  // could not see. The result is an empty string if the role has no mailbox.
  std::string role(const std::string& account, const std::string& r) {
    auto& store = workspace::mail::service(server_.app()).store();
    return store.mailbox_by_role(account, r).value_or("");
  }
  // Returns the id of the message just delivered. It sets no sort and takes the first hit, so it
  // relies on the store listing the newest message first. at(0) throws if nothing was stored.
  std::string deliver(const std::string& raw, const workspace::User& to) {
    auto& app = server_.app();
    EXPECT_TRUE(workspace::delivery::deliver_local(app, "someone@outside.example", to.email, raw));
    auto& store = workspace::mail::service(app).store();
    workspace::mail::EmailQuery q;
    q.limit = 1;
    return store.query(to.id, q).ids.at(0);
  }
  // Gives the bare status, so that a refusal can be compared as easily as a success. 0 means that
  // no response came at all.
  int download_status(const std::string& tok, const std::string& account, const std::string& blob) {
    auto c = client(tok);
    auto r = c.Get(("/jmap/download/" + account + "/" + blob + "/f").c_str());
    return r ? r->status : 0;
  }
  // A failed download gives an empty string, so callers compare with the expected content and need
  // no separate status check.
  std::string download(const std::string& tok, const std::string& account,
                       const std::string& blob) {
    auto c = client(tok);
    auto r = c.Get(("/jmap/download/" + account + "/" + blob + "/f").c_str());
    return r && r->status == 200 ? r->body : "";
  }
  // Fetches one e-mail and returns its object, or null if the id is not in the list. `extra` adds
  // arguments such as bodyProperties; accountId, ids and properties are written over it
  // afterwards.
  json get(const std::string& tok, const std::string& account, const std::string& id,
           const json& properties, json extra = json::object()) {
    extra["accountId"] = account;
    extra["ids"] = {id};
    extra["properties"] = properties;
    auto [name, args] = one(tok, "Email/get", extra);
    EXPECT_EQ(name, "Email/get") << args.dump();
    return args["list"].empty() ? json() : args["list"][0];
  }
  // The smallest draft that can be created and sent. The key "t" in bodyValues must match the
  // partId in textBody. Tests add, replace or erase members to build their own case.
  json draft(const std::string& account, const std::string& from) {
    return {{"mailboxIds", {{role(account, "drafts"), true}}},
            {"keywords", {{"$draft", true}}},
            {"from", {{{"name", nullptr}, {"email", from}}}},
            {"to", {{{"name", nullptr}, {"email", "far@outside.example"}}}},
            {"subject", "Hello"},
            {"bodyValues", {{"t", {{"value", "Body text"}}}}},
            {"textBody", {{{"partId", "t"}, {"type", "text/plain"}}}}};
  }
  // Creates one e-mail; returns [created id or "", the SetError or null].
  std::pair<std::string, json> create(const std::string& tok, const std::string& account,
                                      const json& object) {
    // An error for the whole call and a SetError for the one object come back in the same
    // position, so a caller can read ["type"] without knowing which it was.
    auto [name, args] =
        one(tok, "Email/set", {{"accountId", account}, {"create", {{"k", object}}}});
    if (name != "Email/set") return {"", args};
    if (args["created"].contains("k")) return {args["created"]["k"]["id"], nullptr};
    return {"", args["notCreated"]["k"]};
  }
  // Writes the grant into the store directly. A later call for the same two users replaces the
  // earlier grant, and an empty folder list means the whole mailbox.
  void share(const workspace::User& owner, const workspace::User& delegate, bool write,
             const std::string& send_mode, std::vector<std::string> folders = {}) {
    workspace::mail::Share s;
    s.owner_id = owner.id;
    s.delegate_id = delegate.id;
    s.can_write = write;
    s.send_mode = send_mode;
    s.folders = std::move(folders);
    workspace::mail::service(server_.app()).store().set_share(s);
  }

  // Believes the Authentication-Results of "mx.corp.test", its receiving server.
  workspace::testing::TestServer server_{
      "none", 60, [](workspace::ServerOptions& o) { o.trusted_authserv_ids = {"mx.corp.test"}; }};
  // Carol has no token here: she serves as another account or address, not as someone who sends
  // requests.
  workspace::User alice_, bob_, carol_;
  std::string alice_token_, bob_token_;
};

// Has a field for each form tested below: encoded words, a folded subject, an address group in To,
// two List-Unsubscribe addresses and a repeated X-Note. The envelope decides who receives it, so
// it reaches Alice although To does not name her.
const char* kHeaders =
    "From: =?UTF-8?Q?Ren=C3=A9e?= <renee@outside.example>, plain@outside.example\r\n"
    "To: Team: a@corp.test, B <b@corp.test>;, c@corp.test\r\n"
    "Subject: =?UTF-8?Q?Caf=C3=A9?=\r\n  menu\r\n"
    "Date: Tue, 3 Sep 2024 11:12:00 +0200\r\n"
    "Message-ID: <m1@outside.example>\r\n"
    "References: <r1@x.example> <r2@x.example>\r\n"
    "List-Id: Kitchen news <kitchen.outside.example>\r\n"
    "List-Unsubscribe: <mailto:leave@outside.example>, <https://outside.example/u?x=1>\r\n"
    "X-Note: one\r\n"
    "X-Note: two\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "\r\n"
    "hello\r\n";

TEST_F(ObjectsTest, HeaderPropertiesInEveryForm) {
  std::string id = deliver(kHeaders, alice_);
  struct Case {
    std::string property;
    json expected;
  };
  // Without a form the value is raw, with its leading space and line fold. asText decodes it and
  // removes just the line break of the fold, which leaves the two spaces in "Café  menu". Field
  // names ignore case. A repeated field gives its last value unless :all is added; a missing one
  // gives null, or an empty list with :all. A value that cannot be parsed in the requested form is
  // null.
  const std::vector<Case> cases = {
      {"header:Subject", " =?UTF-8?Q?Caf=C3=A9?=\r\n  menu"},
      {"header:subject:asText", "Café  menu"},
      {"header:From:asAddresses",
       {{{"name", "Renée"}, {"email", "renee@outside.example"}},
        {{"name", nullptr}, {"email", "plain@outside.example"}}}},
      {"header:To:asGroupedAddresses",
       {{{"name", "Team"},
         {"addresses",
          {{{"name", nullptr}, {"email", "a@corp.test"}},
           {{"name", "B"}, {"email", "b@corp.test"}}}}},
        {{"name", nullptr}, {"addresses", {{{"name", nullptr}, {"email", "c@corp.test"}}}}}}},
      {"header:To:asAddresses",
       {{{"name", nullptr}, {"email", "a@corp.test"}},
        {{"name", "B"}, {"email", "b@corp.test"}},
        {{"name", nullptr}, {"email", "c@corp.test"}}}},
      {"header:References:asMessageIds", {"r1@x.example", "r2@x.example"}},
      {"header:Message-ID:asMessageIds", {"m1@outside.example"}},
      {"header:Date:asDate", "2024-09-03T11:12:00+02:00"},
      {"header:List-Unsubscribe:asURLs",
       {"mailto:leave@outside.example", "https://outside.example/u?x=1"}},
      {"header:List-Id:asText", "Kitchen news <kitchen.outside.example>"},
      {"header:X-Note", " two"},
      {"header:X-Note:all", {" one", " two"}},
      {"header:X-Note:asText:all", {"one", "two"}},
      {"header:X-Missing:asText", nullptr},
      {"header:X-Missing:all", json::array()},
      {"header:X-Note:asDate", nullptr},
  };
  json properties = json::array();
  // All properties go into one request. The answer is keyed by the exact string asked for, so
  // "header:subject:asText" keeps its lower case.
  for (const auto& c : cases) properties.push_back(c.property);
  json e = get(alice_token_, alice_.id, id, properties);
  for (const auto& c : cases) EXPECT_EQ(e[c.property], c.expected) << c.property;

  // Forms a field cannot take, unknown forms and unknown properties.
  for (const char* bad :
       {"header:Subject:asAddresses", "header:From:asDate", "header:X:asNothing",
        "header:X:asText:all:more", "header:Bad Name", "noSuchProperty", "kiv:authentication"}) {
    // Just the two standard capabilities, which makes kiv:authentication an unknown property. Each
    // bad name is sent alone, because one is enough to reject the call.
    json using_std = {"urn:ietf:params:jmap:core", "urn:ietf:params:jmap:mail"};
    auto [name, args] =
        one(alice_token_, "Email/get",
            {{"accountId", alice_.id}, {"ids", {id}}, {"properties", {bad}}}, using_std);
    EXPECT_EQ(name, "error") << bad;
    EXPECT_EQ(args["type"], "invalidArguments") << bad;
  }
  // The server's own properties come with their capability.
  json own = get(alice_token_, alice_.id, id, {"kiv:listUnsubscribe"});
  EXPECT_EQ(own["kiv:listUnsubscribe"]["mailto"], "mailto:leave@outside.example");
  json headers = get(alice_token_, alice_.id, id, {"headers"})["headers"];
  // kHeaders has 12 fields, and delivery may add more. X-Note occupies positions 8 and 9, counted
  // from 0, so the check on headers[9] also requires that nothing was inserted in front.
  ASSERT_GE(headers.size(), 12u);
  EXPECT_EQ(headers[9], json({{"name", "X-Note"}, {"value", " two"}}));
}

// Creates a message from an explicit part tree, reads the tree back and compares its shape, the
// part properties and the content.
TEST_F(ObjectsTest, BodyStructureRoundTrip) {
  std::string blob = upload(alice_token_, alice_.id, "%PDF-1.4 fake", "application/pdf");
  json object = draft(alice_.id, alice_.email);
  // draft() supplies textBody, which may not be combined with bodyStructure, so it has to go
  // first.
  object.erase("textBody");
  object["bodyValues"] = {{"t", {{"value", "Plain words"}}},
                          {"h", {{"value", "<p>Rich words</p>"}}}};
  json plain = {{"type", "text/plain"}, {"partId", "t"}};
  json html = {{"type", "text/html"}, {"partId", "h"}, {"language", {"en"}}};
  json alternative = {{"type", "multipart/alternative"}, {"subParts", {plain, html}}};
  // Text parts take their content from bodyValues through partId, while this one refers to
  // uploaded bytes through blobId. The header member shows that a part can carry a field of its
  // own.
  json pdf_part = {{"type", "application/pdf"},
                   {"blobId", blob},
                   {"name", "report.pdf"},
                   {"disposition", "attachment"},
                   {"header:X-Part-Note:asText", "kept"}};
  object["bodyStructure"] = {{"type", "multipart/mixed"}, {"subParts", {alternative, pdf_part}}};
  auto [id, error] = create(alice_token_, alice_.id, object);
  ASSERT_FALSE(id.empty()) << error.dump();
  // bodyProperties lists what a part object shall contain; subParts is among them because the test
  // walks down the tree. fetchAllBodyValues fills in the text of the parts.
  json e = get(alice_token_, alice_.id, id,
               {"bodyStructure", "textBody", "htmlBody", "attachments", "bodyValues"},
               {{"fetchAllBodyValues", true},
                {"bodyProperties",
                 {"partId", "blobId", "type", "name", "disposition", "language", "subParts",
                  "header:X-Part-Note:asText"}}});
  const json& root = e["bodyStructure"];
  EXPECT_EQ(root["type"], "multipart/mixed");
  // A multipart is a container without content of its own, so it has no partId.
  EXPECT_TRUE(root["partId"].is_null());
  ASSERT_EQ(root["subParts"].size(), 2u);
  EXPECT_EQ(root["subParts"][0]["type"], "multipart/alternative");
  EXPECT_EQ(root["subParts"][0]["subParts"][1]["language"], json({"en"}));
  const json& pdf = root["subParts"][1];
  EXPECT_EQ(pdf["type"], "application/pdf");
  EXPECT_EQ(pdf["name"], "report.pdf");
  EXPECT_EQ(pdf["disposition"], "attachment");
  EXPECT_EQ(pdf["header:X-Part-Note:asText"], "kept");
  // The part's blob must give the uploaded bytes again, whatever transfer encoding the stored
  // message uses.
  EXPECT_EQ(download(alice_token_, alice_.id, pdf["blobId"]), "%PDF-1.4 fake");
  ASSERT_EQ(e["textBody"].size(), 1u);
  // The lookup goes through the partId in the answer, not through the "t" and "h" used at
  // creation, which need not survive.
  EXPECT_EQ(e["bodyValues"][e["textBody"][0]["partId"].get<std::string>()]["value"], "Plain words");
  EXPECT_EQ(e["bodyValues"][e["htmlBody"][0]["partId"].get<std::string>()]["value"],
            "<p>Rich words</p>");
  // The two alternatives count as body text, which leaves the PDF as the sole attachment.
  EXPECT_EQ(e["attachments"].size(), 1u);

  // bodyStructure excludes textBody; a multipart without subParts is refused.
  object["textBody"] = {{{"partId", "t"}}};
  EXPECT_EQ(create(alice_token_, alice_.id, object).second["type"], "invalidProperties");
  object.erase("textBody");
  object["bodyStructure"] = {{"type", "multipart/mixed"}};
  EXPECT_EQ(create(alice_token_, alice_.id, object).second["type"], "invalidProperties");
}

// Sets header fields in several forms while creating a message, then checks them through JMAP and
// in the stored bytes. The second half lists members that must be refused.
TEST_F(ObjectsTest, CreateKeepsHeaderMembersAndMessageId) {
  json object = draft(alice_.id, alice_.email);
  object["messageId"] = {"chosen.1@corp.test"};
  object["header:List-Id:asText"] = "Corp notices <notices.corp.test>";
  object["header:Auto-Submitted"] = " auto-generated";
  object["header:Precedence:asText"] = "bulk";
  object["header:List-Unsubscribe:asURLs"] = {"mailto:leave@corp.test"};
  // With :all each array element becomes a field of its own. The second value checks that a letter
  // outside ASCII survives encoding and decoding.
  object["header:X-Tag:asText:all"] = {"first", "Zweite Stufe ü"};
  // Read back through the plain cc property, the group is flattened: "Crew" disappears and Bob
  // remains.
  object["header:Cc:asGroupedAddresses"] = {
      {{"name", "Crew"}, {"addresses", {{{"name", "Bob"}, {"email", bob_.email}}}}}};
  auto [id, error] = create(alice_token_, alice_.id, object);
  ASSERT_FALSE(id.empty()) << error.dump();
  json e = get(alice_token_, alice_.id, id,
               {"messageId", "header:List-Id:asText", "header:Auto-Submitted:asText",
                "header:Precedence:asText", "header:X-Tag:asText:all", "cc",
                "header:List-Unsubscribe:asURLs", "header:Date:asDate", "blobId"});
  EXPECT_EQ(e["messageId"], json({"chosen.1@corp.test"}));
  EXPECT_EQ(e["header:List-Id:asText"], "Corp notices <notices.corp.test>");
  EXPECT_EQ(e["header:Auto-Submitted:asText"], "auto-generated");
  EXPECT_EQ(e["header:Precedence:asText"], "bulk");
  EXPECT_EQ(e["header:X-Tag:asText:all"], json({"first", "Zweite Stufe ü"}));
  EXPECT_EQ(e["cc"], json({{{"name", "Bob"}, {"email", bob_.email}}}));
  EXPECT_EQ(e["header:List-Unsubscribe:asURLs"], json({"mailto:leave@corp.test"}));
  // The draft sets no date, so the field found here was added by the server.
  EXPECT_FALSE(e["header:Date:asDate"].is_null());
  // The stored message is what a receiving rule reads.
  auto parsed = workspace::mime::parse_message(download(alice_token_, alice_.id, e["blobId"]));
  EXPECT_TRUE(parsed.auto_submitted);
  EXPECT_TRUE(parsed.is_list);

  struct Bad {
    std::string why;
    json members;
  };
  // Each row breaks one rule. A line break inside a value would start a new header field, here a
  // Bcc, so such values must be refused in raw, text and subject form alike.
  const std::vector<Bad> bad = {
      {"header and property for one field", {{"header:Subject:asText", "x"}}},
      {"a raw value that starts a new field", {{"header:X-Evil", " a\r\nBcc: eve@x.example"}}},
      {"a text value with a line break", {{"header:X-Evil:asText", "a\r\nBcc: eve@x.example"}}},
      {"content fields on the message", {{"header:Content-Type", " text/html"}}},
      {"a form the field cannot take", {{"header:Subject:asAddresses", json::array()}}},
      {"a value of the wrong shape", {{"header:X-Ids:asMessageIds", "not-a-list"}}},
      {"a property the server sets", {{"threadId", "t1"}}},
      {"a subject with a line break", {{"subject", "a\r\nBcc: eve@x.example"}}},
  };
  for (const auto& b : bad) {
    json o = draft(alice_.id, alice_.email);
    // The members are laid over a valid draft, so the refusal can come from nothing but the row's
    // own member.
    for (auto& [k, v] : b.members.items()) o[k] = v;
    EXPECT_EQ(create(alice_token_, alice_.id, o).second["type"], "invalidProperties") << b.why;
  }
}

// A missing id is reported per object as notFound, and the call itself still succeeds.
TEST_F(ObjectsTest, UpdateOrDestroyOfMissingIdsIsNotFound) {
  auto [id, error] = create(alice_token_, alice_.id, draft(alice_.id, alice_.email));
  ASSERT_FALSE(id.empty()) << error.dump();
  auto [n1, destroyed] =
      one(alice_token_, "Email/set", {{"accountId", alice_.id}, {"destroy", {id}}});
  EXPECT_EQ(destroyed["destroyed"], json({id}));
  // Covers an id that has just been destroyed, one of the usual shape that was not created here,
  // and one that does not look like an id.
  auto [n2, again] =
      one(alice_token_, "Email/set",
          {{"accountId", alice_.id},
           {"update", {{id, {{"keywords/$seen", true}}}, {"m999999", {{"keywords/$seen", true}}}}},
           {"destroy", {id, "nonsense"}}});
  EXPECT_EQ(again["notUpdated"][id]["type"], "notFound");
  EXPECT_EQ(again["notUpdated"]["m999999"]["type"], "notFound");
  EXPECT_EQ(again["notDestroyed"][id]["type"], "notFound");
  EXPECT_EQ(again["notDestroyed"]["nonsense"]["type"], "notFound");
}

TEST_F(ObjectsTest, SenderVerdictsComeOnlyFromTheTrustedReceivingServer) {
  struct Case {
    const char* fields;
    json verdict;
    const char* folder;
  };
  const json fail = {{"spf", "pass"}, {"dkim", "fail"}, {"dmarc", "fail"}};
  // No result, or one from a server that is not trusted, gives no verdict, and the mail stays in
  // the inbox. In the last row both kinds are present: the trusted line counts although the other
  // claims a pass, and its DMARC failure sends the mail to junk.
  const Case cases[] = {
      {"", nullptr, "inbox"},
      {"Authentication-Results: forged.example; spf=pass; dkim=pass; dmarc=pass\r\n", nullptr,
       "inbox"},
      {"Authentication-Results: mx.corp.test; spf=pass; dkim=fail; dmarc=fail\r\n"
       "Authentication-Results: forged.example; spf=pass; dkim=pass; dmarc=pass\r\n",
       fail, "junk"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // The result fields go in front of the message's own header. The running number gives each
    // message a different subject.
    const std::string raw = std::string(c.fields) +
                            "From: x@outside.example\r\nTo: bob@corp.test\r\nSubject: verdict " +
                            std::to_string(++n) + "\r\n\r\nhi\r\n";
    std::string delivered = deliver(raw, bob_);
    json e = get(bob_token_, bob_.id, delivered, {"kiv:authentication", "mailboxIds"});
    EXPECT_EQ(e["kiv:authentication"], c.verdict) << c.fields;
    EXPECT_EQ(e["mailboxIds"], json({{role(bob_.id, c.folder), true}})) << c.fields;

    // Imported mail is judged alike.
    auto [name, res] = one(bob_token_, "Email/import",
                           {{"accountId", bob_.id},
                            {"emails",
                             {{"i",
                               {{"blobId", upload(bob_token_, bob_.id, raw, "message/rfc822")},
                                {"mailboxIds", {{role(bob_.id, "archive"), true}}}}}}}});
    // The import asserts success before reading the id, so a refusal prints the response instead
    // of failing later on a missing member.
    ASSERT_TRUE(res["created"].contains("i")) << res.dump();
    json imported = get(bob_token_, bob_.id, res["created"]["i"]["id"], {"kiv:authentication"});
    EXPECT_EQ(imported["kiv:authentication"], c.verdict) << c.fields;
  }
}

// Bob imports a message into his archive and receives another in his inbox. Alice, who may read
// the inbox alone, then tries to copy in both directions.
TEST_F(ObjectsTest, ImportAndCopyWithinRights) {
  std::string eml =
      "From: x@outside.example\r\nTo: bob@corp.test\r\nSubject: imported\r\n"
      "Message-ID: <imp1@outside.example>\r\n\r\nold mail\r\n";
  std::string blob = upload(bob_token_, bob_.id, eml, "message/rfc822");
  auto [name, res] = one(bob_token_, "Email/import",
                         {{"accountId", bob_.id},
                          {"emails",
                           {{"i",
                             {{"blobId", blob},
                              {"mailboxIds", {{role(bob_.id, "archive"), true}}},
                              {"keywords", {{"$seen", true}}},
                              {"receivedAt", "2020-01-02T03:04:05Z"}}}}}});
  ASSERT_EQ(name, "Email/import") << res.dump();
  ASSERT_TRUE(res["created"].contains("i")) << res.dump();
  std::string imported = res["created"]["i"]["id"];
  json e = get(bob_token_, bob_.id, imported, {"subject", "receivedAt", "keywords", "messageId"});
  EXPECT_EQ(e["subject"], "imported");
  // The receivedAt sent with the import is kept, so old mail sorts by its own age and not by the
  // time of the import.
  EXPECT_EQ(e["receivedAt"], "2020-01-02T03:04:05Z");
  EXPECT_EQ(e["messageId"], json({"imp1@outside.example"}));

  std::string inbox_msg =
      deliver("From: y@outside.example\r\nSubject: in inbox\r\n\r\nhi\r\n", bob_);
  // Alice may read Bob's inbox only.
  share(bob_, alice_, false, "none", {role(bob_.id, "inbox")});
  // Runs with Alice's token throughout, so each result shows what her rights allow between the two
  // accounts.
  auto copy = [&](const std::string& from_account, const std::string& to_account,
                  const std::string& id, const std::string& mailbox) {
    return one(alice_token_, "Email/copy",
               {{"fromAccountId", from_account},
                {"accountId", to_account},
                {"create", {{"c", {{"id", id}, {"mailboxIds", {{mailbox, true}}}}}}}});
  };
  // Read access to the source is enough for a copy, since the new message belongs to Alice.
  auto [n1, ok] = copy(bob_.id, alice_.id, inbox_msg, role(alice_.id, "archive"));
  ASSERT_TRUE(ok["created"].contains("c")) << ok.dump();
  EXPECT_EQ(get(alice_token_, alice_.id, ok["created"]["c"]["id"], {"subject"})["subject"],
            "in inbox");
  auto [n2, hidden] = copy(bob_.id, alice_.id, imported, role(alice_.id, "archive"));
  EXPECT_EQ(hidden["notCreated"]["c"]["type"], "notFound");  // in Bob's archive: not granted
  // The message is Alice's own, so what stops the copy is her missing write access to the target.
  auto [n3, into_read_only] =
      copy(alice_.id, bob_.id, ok["created"]["c"]["id"], role(bob_.id, "inbox"));
  EXPECT_EQ(into_read_only["notCreated"]["c"]["type"], "forbidden");
  // Carol has shared nothing, so the call fails as a whole before the message id matters.
  auto [n4, unknown] = copy(carol_.id, alice_.id, inbox_msg, role(alice_.id, "archive"));
  EXPECT_EQ(n4, "error");
  EXPECT_EQ(unknown["type"], "fromAccountNotFound");
  // Importing into a read-only share is refused as well.
  auto [n5, imp] = one(alice_token_, "Email/import",
                       {{"accountId", bob_.id},
                        {"emails",
                         {{"i",
                           {{"blobId", "r" + inbox_msg.substr(1)},
                            {"mailboxIds", {{role(bob_.id, "inbox"), true}}}}}}}});
  // The blob is the raw form of a message Alice may read; its id is the e-mail id with the first
  // letter replaced by r, so m12 gives r12. The refusal therefore concerns writing to Bob's inbox.
  EXPECT_EQ(imp["notCreated"]["i"]["type"], "forbidden");
}

// Two separate limits lead to tooLarge, the number of parts and the total size of attachments.
// Each is exceeded by a small margin.
TEST_F(ObjectsTest, MessageSizeLimitsAtCreateAndImport) {
  std::string small = upload(alice_token_, alice_.id, "x", "text/plain");
  json object = draft(alice_.id, alice_.email);
  object["attachments"] = json::array();
  // One attachment more than the allowed number of parts, and the text body comes on top. The same
  // tiny blob is reused, so the size limit plays no role.
  for (int i = 0; i < workspace::jmap::kMaxPartsPerEmail + 1; ++i)
    object["attachments"].push_back({{"blobId", small}, {"name", "x.txt"}});
  auto [id, error] = create(alice_token_, alice_.id, object);
  EXPECT_TRUE(id.empty());
  EXPECT_EQ(error["type"], "tooLarge");
  // The error type is the same for both limits; the word "parts" in the description shows which
  // one was hit.
  EXPECT_NE(error.value("description", "").find("parts"), std::string::npos);

  // Each copy is just over half the limit. With a limit of 100 bytes it would be 51: one fits, two
  // make 102. Using one blob twice must therefore count twice.
  std::string big(static_cast<std::size_t>(workspace::jmap::kMaxSizeAttachmentsPerEmail / 2 + 1),
                  'b');
  std::string big_blob = upload(alice_token_, alice_.id, big);
  object["attachments"] = {{{"blobId", big_blob}}, {{"blobId", big_blob}}};
  auto [id2, error2] = create(alice_token_, alice_.id, object);
  EXPECT_TRUE(id2.empty());
  EXPECT_EQ(error2["type"], "tooLarge");

  std::string many =
      "From: x@outside.example\r\nSubject: parts\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=b\r\n\r\n";
  // An imported message brings its own parts, so the same limit must be applied after parsing.
  // Each part holds a single letter, which keeps the message small.
  for (int i = 0; i < workspace::jmap::kMaxPartsPerEmail + 1; ++i)
    many += "--b\r\nContent-Type: application/octet-stream\r\n\r\nx\r\n";
  many += "--b--\r\n";
  std::string many_blob = upload(alice_token_, alice_.id, many, "message/rfc822");
  auto [name, res] =
      one(alice_token_, "Email/import",
          {{"accountId", alice_.id},
           {"emails",
            {{"i", {{"blobId", many_blob}, {"mailboxIds", {{role(alice_.id, "inbox"), true}}}}}}}});
  EXPECT_EQ(res["notCreated"]["i"]["type"], "tooLarge") << res.dump();
  // Nothing was stored by the refused requests.
  workspace::mail::EmailQuery q;
  EXPECT_TRUE(workspace::mail::service(server_.app()).store().query(alice_.id, q).ids.empty());
}

// The delegate rules: (grant, operation, expected outcome).
TEST_F(ObjectsTest, DelegateRulesTable) {
  auto& store = workspace::mail::service(server_.app()).store();
  std::string inbox = role(bob_.id, "inbox"), archive = role(bob_.id, "archive");
  std::string visible = deliver("From: x@outside.example\r\nSubject: visible\r\n\r\nhi\r\n", bob_);
  std::string hidden =
      deliver("From: x@outside.example\r\nSubject: secret\r\n\r\nsecret\r\n", bob_);
  // Moved out of the inbox, so a grant limited to the inbox must not reveal it. Delivery put it
  // there because new mail arrives in the inbox.
  store.set_mailboxes(hidden, {archive});
  // An upload that belongs to no message and hence to no folder.
  std::string owner_upload = upload(bob_token_, bob_.id, "owner's file", "text/plain");
  auto cat = one(bob_token_, "Category/set",
                 {{"accountId", bob_.id}, {"create", {{"c", {{"name", "Private"}}}}}})
                 .second["created"]["c"]["id"]
                 .get<std::string>();

  // The rights that vary between the cases. `limited` restricts the share to the inbox; otherwise
  // it covers the whole mailbox.
  struct Grant {
    bool write;
    std::string send_mode;
    bool limited;  // to the inbox
  };
  const Grant read_limited{false, "none", true}, write_limited{true, "none", true},
      write_whole{true, "none", false}, send_as{true, "as", false},
      on_behalf{true, "on_behalf", false}, send_read_only{false, "as", false};

  // Reduces a response to one word for the table: the error type of the whole call, "ok" for
  // success, or the type of the object's own error. created and updated are objects keyed by id,
  // while destroyed is an array and may be null, so it is searched separately.
  auto outcome = [](const std::pair<std::string, json>& r, const std::string& key) -> std::string {
    if (r.first == "error") return r.second["type"];
    for (const char* bucket : {"created", "updated"})
      if (r.second.contains(bucket) && r.second[bucket].contains(key)) return "ok";
    if (r.second.contains("destroyed") && r.second["destroyed"].is_array() &&
        std::find(r.second["destroyed"].begin(), r.second["destroyed"].end(), key) !=
            r.second["destroyed"].end())
      return "ok";
    for (const char* bucket : {"notCreated", "notUpdated", "notDestroyed"})
      if (r.second.contains(bucket) && r.second[bucket].contains(key))
        return r.second[bucket][key]["type"];
    // The key was in none of the places. No row expects "?", so the case fails and shows it.
    return "?";
  };
  // Creates a draft in Bob's account with the given blob attached. It goes into the inbox because
  // a limited grant does not reach Drafts, and the test is about the blob.
  auto attach = [&](const std::string& blob) {
    json o = draft(bob_.id, bob_.email);
    o["mailboxIds"] = {{inbox, true}};
    o["attachments"] = {{{"blobId", blob}, {"type", "text/plain"}, {"name", "a.txt"}}};
    return outcome(one(alice_token_, "Email/set", {{"accountId", bob_.id}, {"create", {{"k", o}}}}),
                   "k");
  };
  // Prepares a message, submits it as Alice and returns the outcome, with "+gone" appended if the
  // message no longer exists afterwards. For example, a submission that destroys its message gives
  // "ok+gone".
  auto submit = [&](const json& extra_headers, const json& args_extra) {
    json o = draft(bob_.id, bob_.email);
    o["mailboxIds"] = {{inbox, true}};
    for (auto& [k, v] : extra_headers.items()) o[k] = v;
    // Written through the store, since Alice could not create it under a grant without write
    // access and the submission would not be reached.
    std::string id = store.add_email(bob_.id, [&] {
      workspace::mail::NewEmail e;
      workspace::mime::OutgoingMessage m;
      // From and Sender follow the JSON object, so a row that overrides them changes the real
      // header and not just the envelope.
      m.from = {"", o["from"][0]["email"]};
      if (o.contains("sender")) m.sender = workspace::mime::Address{"", o["sender"][0]["email"]};
      m.to = {{"", "far@outside.example"}};
      m.subject = "s";
      m.text = "t";
      e.raw = workspace::mime::build_message(m);
      e.mailbox_ids = {inbox};
      e.keywords = {"$draft"};
      return e;
    }());
    json args = {{"accountId", bob_.id},
                 {"create",
                  {{"s",
                    {{"emailId", id},
                     {"envelope",
                      {{"mailFrom", {{"email", o["from"][0]["email"]}}},
                       {"rcptTo", {{{"email", "far@outside.example"}}}}}}}}}}};
    // Adds arguments such as onSuccessDestroyEmail, where "#s" refers to the submission created in
    // this same call.
    for (auto& [k, v] : args_extra.items()) args[k] = v;
    std::string result = outcome(one(alice_token_, "EmailSubmission/set", args), "s");
    bool still_there = store.email(id).has_value();
    return result + (still_there ? "" : "+gone");
  };
  auto sender = [&](const std::string& address) {
    return json{{"sender", {{{"name", nullptr}, {"email", address}}}}};
  };
  struct Case {
    std::string name;
    Grant grant;
    // A function and not a ready result, because the operation must run after the row's grant has
    // been stored.
    std::function<std::string()> op;
    std::string expected;
  };
  // A blob is visible if a message in a shared folder contains it or if the delegate uploaded it.
  // The owner's loose upload belongs to no folder, so it takes a share of the whole mailbox. A
  // hidden blob is reported as not found, which does not tell the delegate that it exists.
  const std::vector<Case> cases = {
      {"attach a hidden message's raw blob", write_limited,
       [&] { return attach("r" + hidden.substr(1)); }, "blobNotFound"},
      {"attach a visible message's raw blob", write_limited,
       [&] { return attach("r" + visible.substr(1)); }, "ok"},
      {"attach the owner's upload", write_limited, [&] { return attach(owner_upload); },
       "blobNotFound"},
      {"attach the owner's upload with the whole mailbox", write_whole,
       [&] { return attach(owner_upload); }, "ok"},
      {"attach an own upload", write_limited,
       [&] { return attach(upload(alice_token_, bob_.id, "mine", "text/plain")); }, "ok"},
      {"download the owner's upload", write_limited,
       [&] { return std::to_string(download_status(alice_token_, bob_.id, owner_upload)); }, "404"},
      {"download a hidden message", read_limited,
       [&] {
         // Downloads follow the same rule as attachments, so a hidden message cannot be fetched by
         // working out its blob id.
         return std::to_string(download_status(alice_token_, bob_.id, "r" + hidden.substr(1)));
       },
       "404"},
      {"download the owner's upload with the whole mailbox", write_whole,
       [&] { return std::to_string(download_status(alice_token_, bob_.id, owner_upload)); }, "200"},
      {"read categories", read_limited,
       [&] {
         // Success shows in the response name, which would be "error" otherwise.
         return one(alice_token_, "Category/get", {{"accountId", bob_.id}}).first;
       },
       "Category/get"},
      {"destroy a category", write_limited,
       [&] {
         // Write access to one folder does not extend to the owner's categories, although reading
         // them is allowed.
         return outcome(
             one(alice_token_, "Category/set", {{"accountId", bob_.id}, {"destroy", {cat}}}), cat);
       },
       "forbidden"},
      {"rename a category", write_limited,
       [&] {
         return outcome(one(alice_token_, "Category/set",
                            {{"accountId", bob_.id}, {"update", {{cat, {{"name", "x"}}}}}}),
                        cat);
       },
       "forbidden"},
      {"send and destroy without write", send_read_only,
       [&] {
         // The permission to send is not enough here, because what happens to the message after
         // sending changes Bob's mailbox. The next two rows show the same for an explicit update
         // and for the default move to Sent.
         return submit(json::object(), {{"onSuccessDestroyEmail", {"#s"}}});
       },
       "forbidden"},
      {"send and update without write", send_read_only,
       [&] {
         return submit(json::object(),
                       {{"onSuccessUpdateEmail", {{"#s", {{"keywords/$draft", nullptr}}}}}});
       },
       "forbidden"},
      {"send (default move) without write", send_read_only,
       [&] { return submit(json::object(), json::object()); }, "forbidden"},
      {"send and destroy with write", send_as,
       [&] {
         return submit(json::object(), {{"onSuccessDestroyEmail", {"#s"}}});
       },
       "ok+gone"},
      {"on behalf naming the owner as sender", on_behalf,
       [&] { return submit(sender(bob_.email), json::object()); }, "forbiddenFrom"},
      {"on behalf naming a made-up sender", on_behalf,
       [&] { return submit(sender("nobody@corp.test"), json::object()); }, "forbiddenFrom"},
      {"on behalf naming oneself as sender", on_behalf,
       [&] { return submit(sender(alice_.email), json::object()); }, "ok"},
      // The server adds the Sender: the Sent copy is a new message.
      {"on behalf without sender", on_behalf,
       [&] { return submit(json::object(), json::object()); }, "ok+gone"},
      {"send as with a made-up sender", send_as,
       [&] { return submit(sender("nobody@corp.test"), json::object()); }, "forbiddenFrom"},
      {"send as from another address", send_as,
       [&] {
         // Sending as Bob covers Bob's address and not that of a third person, even with write
         // access.
         return submit({{"from", {{{"name", nullptr}, {"email", carol_.email}}}}}, json::object());
       },
       "forbiddenFrom"},
  };
  for (const auto& c : cases) {
    // Replaces the grant left by the previous row, so the rights in force are the current row's
    // alone.
    share(bob_, alice_, c.grant.write, c.grant.send_mode,
          c.grant.limited ? std::vector<std::string>{inbox} : std::vector<std::string>{});
    EXPECT_EQ(c.op(), c.expected) << c.name;
  }
  // The category and the hidden message are untouched.
  EXPECT_TRUE(store.category(bob_.id, cat).has_value());
  // The refusals above might still have had an effect, so the store is asked directly.
  EXPECT_TRUE(store.email(hidden).has_value());

  // Without any share, naming another user as Sender of one's own mail fails.
  json own = draft(alice_.id, alice_.email);
  own["sender"] = {{{"name", nullptr}, {"email", bob_.email}}};
  // Saving a draft with someone else as Sender is permitted. The check takes place at submission,
  // where the draft is refused.
  auto [id, error] = create(alice_token_, alice_.id, own);
  ASSERT_FALSE(id.empty()) << error.dump();
  auto r = one(alice_token_, "EmailSubmission/set",
               {{"accountId", alice_.id}, {"create", {{"s", {{"emailId", id}}}}}});
  EXPECT_EQ(outcome(r, "s"), "forbiddenFrom");
}

TEST_F(ObjectsTest, MailboxQueryFiltersAndSorts) {
  // Creates a folder and returns its id. With a null parent the member is left out, which puts the
  // folder at the top level.
  auto folder = [&](const std::string& name, const json& parent) {
    json m = {{"name", name}};
    if (!parent.is_null()) m["parentId"] = parent;
    auto [n, made] =
        one(alice_token_, "Mailbox/set", {{"accountId", alice_.id}, {"create", {{"m", m}}}});
    return made["created"]["m"]["id"].get<std::string>();
  };
  std::string projects = folder("Projects", nullptr);
  // The lower-case "atlas" is deliberate test data: compared byte by byte "Budget" would come
  // first, so the expected order atlas, Budget proves that sorting by name ignores case.
  std::string atlas = folder("atlas", projects), budget = folder("Budget", projects);
  struct Case {
    json filter;
    json sort;
    json expected;  // ids, or an error type
  };
  json by_name = {{{"property", "name"}}};
  // The name filter matches part of a name without regard to case, so "BUD" finds "Budget".
  // Conditions in one filter must hold together: without a role and without a parent leaves
  // Projects. An unknown filter property, an unknown sort property and a value of the wrong type
  // each have their own error.
  const std::vector<Case> cases = {
      {{{"parentId", projects}}, by_name, {atlas, budget}},
      {{{"parentId", projects}}, {{{"property", "name"}, {"isAscending", false}}}, {budget, atlas}},
      {{{"name", "BUD"}}, by_name, {budget}},
      {{{"role", "inbox"}}, by_name, {role(alice_.id, "inbox")}},
      {{{"hasAnyRole", false}, {"parentId", nullptr}}, by_name, {projects}},
      {{{"operator", "OR"}, {"conditions", {{{"name", "atlas"}}, {{"role", "trash"}}}}},
       by_name,
       {atlas, role(alice_.id, "trash")}},
      {{{"operator", "NOT"}, {"conditions", {{{"hasAnyRole", true}}}}},
       {{{"property", "sortOrder"}}},
       {projects, atlas, budget}},
      {{{"isSubscribed", false}}, by_name, json::array()},
      {{{"color", "red"}}, by_name, "unsupportedFilter"},
      {nullptr, {{{"property", "totalEmails"}}}, "unsupportedSort"},
      {{{"name", 5}}, by_name, "invalidArguments"},
  };
  for (const auto& c : cases) {
    auto [name, res] = one(alice_token_, "Mailbox/query",
                           {{"accountId", alice_.id}, {"filter", c.filter}, {"sort", c.sort}});
    // A string stands for an error type; an array stands for the ids in exactly that order.
    if (c.expected.is_string())
      EXPECT_EQ(res["type"], c.expected) << c.filter.dump();
    else
      EXPECT_EQ(res["ids"], c.expected) << c.filter.dump();
  }
}

// Identities are the addresses Alice may send from in a given account, and they must agree with
// the shares.
TEST_F(ObjectsTest, IdentitiesAndSessionCapabilities) {
  // The alias is listed as a second identity after the main address.
  server_.app().users().add_alias(alice_.id, "al@corp.test");
  share(bob_, alice_, true, "as");
  // Carol's share allows reading but not sending, so her account is reachable and its identity
  // list is empty.
  share(carol_, alice_, false, "none");
  auto [n1, own] = one(alice_token_, "Identity/get", {{"accountId", alice_.id}});
  ASSERT_EQ(own["list"].size(), 2u) << own.dump();
  EXPECT_EQ(own["list"][0]["email"], alice_.email);
  EXPECT_EQ(own["list"][1]["email"], "al@corp.test");
  auto [n2, shared] = one(alice_token_, "Identity/get", {{"accountId", bob_.id}});
  EXPECT_EQ(shared["list"].size(), 1u);
  EXPECT_EQ(shared["list"][0]["email"], bob_.email);
  auto [n3, none] = one(alice_token_, "Identity/get", {{"accountId", carol_.id}});
  EXPECT_TRUE(none["list"].empty());
  auto [n4, by_id] = one(alice_token_, "Identity/get",
                         {{"accountId", alice_.id}, {"ids", {own["list"][1]["id"], "nope"}}});
  EXPECT_EQ(by_id["list"].size(), 1u);
  EXPECT_EQ(by_id["notFound"], json({"nope"}));

  auto c = client(alice_token_);
  auto r = c.Get("/.well-known/jmap");
  ASSERT_EQ(r->status, 200);
  json s = json::parse(r->body);
  const json& mail = s["accounts"][alice_.id]["accountCapabilities"]["urn:ietf:params:jmap:mail"];
  for (const char* member :
       {"maxMailboxesPerEmail", "maxMailboxDepth", "maxSizeMailboxName",
        "maxSizeAttachmentsPerEmail", "emailQuerySortOptions", "mayCreateTopLevelMailbox"})
    EXPECT_TRUE(mail.contains(member)) << member;
  // Comparing the whole array also fixes the order in which the sort options are announced.
  EXPECT_EQ(mail["emailQuerySortOptions"],
            json({"receivedAt", "sentAt", "size", "from", "to", "subject", "hasKeyword"}));
  // The session must announce the same constants that MessageSizeLimitsAtCreateAndImport tests.
  EXPECT_EQ(mail["maxSizeAttachmentsPerEmail"], workspace::jmap::kMaxSizeAttachmentsPerEmail);
  EXPECT_EQ(s["capabilities"]["urn:kiv:params:jmap:mail"]["maxPartsPerEmail"],
            workspace::jmap::kMaxPartsPerEmail);
  // Accounts in order: the own, then shared ones by the owner's address.
  std::vector<std::string> order;
  // The plain json type sorts object keys, which would hide the order the server wrote.
  // ordered_json keeps the members as they stand in the body.
  auto ordered = nlohmann::ordered_json::parse(r->body);
  for (const auto& [id, account] : ordered["accounts"].items()) order.push_back(id);
  EXPECT_EQ(order, (std::vector<std::string>{alice_.id, bob_.id, carol_.id}));
}

// Checks that an upload no message refers to disappears after its lifetime, while a fresh one
// stays.
TEST_F(ObjectsTest, UnusedUploadsExpire) {
  std::string old_blob = upload(alice_token_, alice_.id, "old", "text/plain");
  EXPECT_EQ(download_status(alice_token_, alice_.id, old_blob), 200);
  // Moves the test server's clock 60 seconds past the lifetime, so the test does not have to wait.
  server_.clock().advance(workspace::jmap::kUploadBlobLifetimeSeconds + 60);
  alice_token_ = token(alice_);  // the first one expired meanwhile
  std::string fresh = upload(alice_token_, alice_.id, "new", "text/plain");
  EXPECT_EQ(download_status(alice_token_, alice_.id, old_blob), 404);
  EXPECT_EQ(download_status(alice_token_, alice_.id, fresh), 200);
}

TEST_F(ObjectsTest, CopyWithOnSuccessDestroyOriginalDestroysTheCopiedMessages) {
  // Uses call() and reads the full response list, because one Email/copy with
  // onSuccessDestroyOriginal is answered by two responses. `extra` adds arguments or overrides the
  // defaults.
  auto copy_call = [&](const std::string& id, json extra) {
    json args{
        {"fromAccountId", bob_.id},
        {"accountId", alice_.id},
        {"onSuccessDestroyOriginal", true},
        {"create", {{"c", {{"id", id}, {"mailboxIds", {{role(alice_.id, "archive"), true}}}}}}}};
    args.update(extra);
    return call(alice_token_,
                json::array({json::array({"Email/copy", args, "k"})}))["methodResponses"];
  };
  // Asks with Bob's token, so the answer does not depend on what Alice is currently allowed to
  // see.
  auto exists = [&](const std::string& id) {
    auto [name, got] = one(bob_token_, "Email/get", {{"accountId", bob_.id}, {"ids", {id}}});
    return got["list"].size() == 1;
  };
  std::string first = deliver("From: y@outside.example\r\nSubject: move me\r\n\r\nhi\r\n", bob_);
  std::string second = deliver("From: y@outside.example\r\nSubject: and me\r\n\r\nhi\r\n", bob_);

  // Read-only: copied, and the original stays with a forbidden.
  share(bob_, alice_, false, "none");
  json r = copy_call(first, json::object());
  ASSERT_EQ(r.size(), 2u) << r.dump();
  EXPECT_TRUE(r[0][1]["created"].contains("c"));
  EXPECT_EQ(r[1][0], "Email/set");
  // The added Email/set answer carries the call id of the copy that caused it.
  EXPECT_EQ(r[1][2], "k");
  EXPECT_EQ(r[1][1]["notDestroyed"][first]["type"], "forbidden");
  EXPECT_TRUE(exists(first));

  // With write access the original goes, in an Email/set answer of Bob's account.
  share(bob_, alice_, true, "none");
  // The first round left the original in place, so the same message can be copied again, this time
  // with the right to destroy it.
  r = copy_call(first, json::object());
  ASSERT_EQ(r.size(), 2u) << r.dump();
  EXPECT_EQ(r[0][0], "Email/copy");
  EXPECT_EQ(r[1][0], "Email/set");
  EXPECT_EQ(r[1][1]["accountId"], bob_.id);
  EXPECT_EQ(r[1][1]["destroyed"], json({first}));
  // Destroying the original changed Bob's account, so the state before and after must differ.
  EXPECT_NE(r[1][1]["oldState"], r[1][1]["newState"]);
  EXPECT_FALSE(exists(first));

  // A stale destroyFromIfInState: the copy is made, the destroy refused.
  r = copy_call(second, {{"destroyFromIfInState", "1"}});
  ASSERT_EQ(r.size(), 2u) << r.dump();
  EXPECT_TRUE(r[0][1]["created"].contains("c"));
  EXPECT_EQ(r[1][0], "error");
  EXPECT_EQ(r[1][1]["type"], "stateMismatch");
  EXPECT_TRUE(exists(second));

  // Nothing copied: an Email/set that destroys nothing.
  r = copy_call("m999999", json::object());
  // The second response is sent even when there is nothing to destroy, so a client can count on
  // finding two.
  ASSERT_EQ(r.size(), 2u) << r.dump();
  EXPECT_EQ(r[0][1]["notCreated"]["c"]["type"], "notFound");
  EXPECT_EQ(r[1][1]["destroyed"], json::array());
}

// Sends names on both sides of the limit in one call and then repeats the check for renaming.
TEST_F(ObjectsTest, MailboxNamesHoldOneTo255Bytes) {
  auto set = [&](const json& args) {
    json a = args;
    a["accountId"] = alice_.id;
    return one(alice_token_, "Mailbox/set", a).second;
  };
  const std::string longest(workspace::jmap::kMaxSizeMailboxName, 'n');
  // Two-byte letters: 128 of them are 256 bytes.
  std::string wide;
  // Well under the limit if letters were counted, so the refusal shows that the length is measured
  // in bytes.
  for (int i = 0; i < 128; ++i) wide += "\xC3\xA9";
  const json names = {"", longest + "n", wide};
  // bad0 is empty, bad1 is one byte too long and bad2 is the two-byte case; "none" has no name at
  // all. "ok" has exactly the permitted length and must be created although its neighbours are
  // refused.
  json create = json::object();
  for (std::size_t i = 0; i < names.size(); ++i)
    create["bad" + std::to_string(i)] = {{"name", names[i]}};
  create["none"] = json::object();
  create["ok"] = {{"name", longest}};
  json r = set({{"create", create}});
  for (const char* cid : {"bad0", "bad1", "bad2", "none"}) {
    EXPECT_EQ(r["notCreated"][cid]["type"], "invalidProperties") << cid;
    EXPECT_EQ(r["notCreated"][cid]["properties"], json({"name"})) << cid;
  }
  ASSERT_TRUE(r["created"].contains("ok")) << r.dump();
  std::string id = r["created"]["ok"]["id"];
  // Renaming must obey the same limit as creating, or a long name could be set in two steps.
  r = set({{"update", {{id, {{"name", longest + "n"}}}}}});
  EXPECT_EQ(r["notUpdated"][id]["type"], "invalidProperties");
  r = set({{"update", {{id, {{"name", "Short"}}}}}});
  EXPECT_TRUE(r["updated"].contains(id)) << r.dump();
}

}  // namespace
