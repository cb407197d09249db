// JMAP over real HTTP against an in-process server: session, mailboxes,
// queries, messages, submission, delegation rights and the change stream.

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "delivery/deliver.h"
#include "mail/service.h"
#include "main/server.h"
#include "oauth/tokens.h"
#include "util/crypto.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Starts a whole server inside the test process on a free loopback port and talks JMAP to it over
// real HTTP. The fixture creates Alice and Bob, issues their access tokens and keeps the data in a
// directory that is deleted afterwards. A test typically puts mail in through deliver(), sends a
// batch of method calls with call() and picks the answers out by call id with result(). Shares and
// the count of open event streams are reached through the mail service directly. The last test
// runs its own server, because it needs the demo seed.
const json kUsing = {"urn:ietf:params:jmap:core",       "urn:ietf:params:jmap:mail",
                     "urn:ietf:params:jmap:submission", "urn:kiv:params:jmap:categories",
                     "urn:ietf:params:jmap:contacts",   "urn:kiv:params:jmap:mail"};

class JmapTest : public ::testing::Test {
 protected:
  // The order matters: the port is known once start() has returned, and token() passes base(),
  // which contains that port. Tokens are therefore issued last, after the tenant, the domain and
  // the users exist.
  void SetUp() override {
    // The random suffix gives every test its own data directory, so tests running side by side do
    // not see each other's mail.
    dir_ = fs::temp_directory_path() / ("jmap-test-" + workspace::crypto::random_id(8));
    workspace::ServerOptions options;
    // Port 0 lets the operating system choose a free port; http_port() reports the one it chose.
    options.http_listen = "127.0.0.1:0";
    options.data_dir = dir_.string();
    server_ = std::make_unique<workspace::WorkspaceServer>(options);
    server_->start();
    auto& app = server_->app();
    auto tenant = app.users().create_tenant("Test");
    app.users().add_domain({"kiv.test", tenant.id, true, false, ""});
    alice_ = app.create_user(tenant.id, "alice@kiv.test", "Alice", "password-1", false);
    bob_ = app.create_user(tenant.id, "bob@kiv.test", "Bob", "password-2", false);
    alice_token_ = token(alice_);
    bob_token_ = token(bob_);
  }
  // The server object is destroyed before its directory is deleted, so it is gone by the time its
  // files are. The error_code overload of remove_all does not throw, so a failed cleanup does not
  // fail the test.
  void TearDown() override {
    server_->stop();
    server_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Gets an access token straight from the OAuth module, without a login over HTTP. It needs a
  // started server, because base() reads the port.
  std::string token(const workspace::User& u) {
    return workspace::oauth::issue_new_family(server_->app(), u, "web", "openid email profile", "",
                                              base())
        .access_token;
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(server_->http_port()); }
  // The read timeout of 10 seconds turns a server that hangs into a failed request. Tests that
  // hold an event stream open raise it on their own client.
  httplib::Client client(const std::string& tok) const {
    httplib::Client c("127.0.0.1", server_->http_port());
    c.set_bearer_token_auth(tok);
    c.set_read_timeout(10);
    return c;
  }
  // Sends one batch of calls, each written as [method, arguments, call id]. It expects HTTP 200,
  // which JMAP also uses when single methods fail; a request refused as a whole has to be posted
  // by hand, as RequestAndMethodErrors does.
  json call(const std::string& tok, json calls) {
    auto c = client(tok);
    auto r = c.Post("/jmap/api", json{{"using", kUsing}, {"methodCalls", calls}}.dump(),
                    "application/json");
    EXPECT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
    return json::parse(r->body);
  }
  // The arguments of the response with that call id.
  static json result(const json& response, const std::string& id) {
    // For a failed method this gives the arguments of its error response, so a test reads ["type"]
    // from the same place. Without a match the result is null.
    for (const auto& r : response["methodResponses"])
      if (r[2] == id) return r[1];
    return nullptr;
  }
  static std::string response_name(const json& response, const std::string& id) {
    for (const auto& r : response["methodResponses"])
      if (r[2] == id) return r[0];
    return "";
  }
  // Finds the id of the mailbox with role r by listing the account's mailboxes with ids null. An
  // empty string means that no mailbox the token can see has that role.
  std::string role(const std::string& tok, const std::string& account, const std::string& r) {
    auto res = call(tok, {{"Mailbox/get", {{"accountId", account}, {"ids", nullptr}}, "m"}});
    // result() returns a temporary, and ["list"] refers into it. The json(...) copy keeps the list
    // alive for the loop; iterating over the reference itself would read freed memory.
    for (const auto& m : json(result(res, "m")["list"]))
      if (m["role"] == r) return m["id"];
    return "";
  }
  // Puts a raw message through local delivery and returns its e-mail id, found by asking for the
  // newest message (receivedAt descending, limit 1). The lookup runs in Alice's account whatever
  // `to` says, so the id is meaningful just for mail that reaches her.
  std::string deliver(const std::string& raw, const std::string& to = "alice@kiv.test") {
    auto& app = server_->app();
    EXPECT_TRUE(workspace::delivery::deliver_local(app, "someone@outside.example", to, raw));
    auto q = call(alice_token_, {{"Email/query",
                                  {{"accountId", alice_.id},
                                   {"sort", {{{"property", "receivedAt"}, {"isAscending", false}}}},
                                   {"limit", 1}},
                                  "q"}});
    return result(q, "q")["ids"][0];
  }

  fs::path dir_;
  // Held by pointer so that SetUp can build it once the options are filled in and TearDown can
  // destroy it ahead of the directory.
  std::unique_ptr<workspace::WorkspaceServer> server_;
  // A user's id is also the JMAP account id, which is why alice_.id and bob_.id are sent as
  // accountId throughout.
  workspace::User alice_, bob_;
  std::string alice_token_, bob_token_;
};

// Has an HTML body and no text part, so the preview must be derived from markup. The subject's
// bytes C3 A9 are the UTF-8 form of é, giving "Café news". The Message-ID n1 is what a later reply
// refers to, and List-Unsubscribe offers both a web and a mail address.
const char* kHtmlOnly =
    "From: News <news@outside.example>\r\nTo: alice@kiv.test\r\nSubject: =?UTF-8?Q?Caf=C3=A9?= "
    "news\r\nMessage-ID: <n1@outside.example>\r\nMIME-Version: 1.0\r\nContent-Type: text/html; "
    "charset=utf-8\r\nList-Unsubscribe: <https://outside.example/u>, "
    "<mailto:u@outside.example>\r\nList-Unsubscribe-Post: List-Unsubscribe=One-Click\r\n\r\n"
    "<p>Hello <b>there</b></p>\r\n";

// Reads the session object that a client fetches first, and checks that it is tied to the user
// behind the token and refused without one.
TEST_F(JmapTest, SessionListsAccountsCapabilitiesAndAbsoluteUrls) {
  auto c = client(alice_token_);
  auto r = c.Get("/.well-known/jmap");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  json s = json::parse(r->body);
  // call() sends the complete kUsing list with each request, so a capability absent here would
  // show up as a failure in the other tests too.
  for (const auto& cap : kUsing) EXPECT_TRUE(s["capabilities"].contains(cap)) << cap;
  EXPECT_EQ(s["primaryAccounts"]["urn:ietf:params:jmap:mail"], alice_.id);
  EXPECT_EQ(s["accounts"][alice_.id]["isPersonal"], true);
  EXPECT_EQ(s["apiUrl"], base() + "/jmap/api");
  // eventSourceUrl is a URI template, so the placeholder has to arrive unexpanded for the client
  // to fill in.
  EXPECT_NE(s["eventSourceUrl"].get<std::string>().find("{closeafter}"), std::string::npos);
  EXPECT_EQ(s["kiv:sendAs"], json::array({"alice@kiv.test"}));
  EXPECT_EQ(s["kiv:isAdmin"], false);
  EXPECT_EQ(httplib::Client("127.0.0.1", server_->http_port()).Get("/.well-known/jmap")->status,
            401);
}

// Covers two levels of failure. A bad request is answered with one problem object, while a bad
// method call gets an error response of its own and leaves the rest of the batch running.
TEST_F(JmapTest, RequestAndMethodErrors) {
  auto c = client(alice_token_);
  auto r = c.Post("/jmap/api", R"({"using":["urn:x"],"methodCalls":[]})", "application/json");
  EXPECT_EQ(r->status, 400);
  EXPECT_EQ(json::parse(r->body)["type"], "urn:ietf:params:jmap:error:unknownCapability");
  r = c.Post("/jmap/api", "not json", "application/json");
  EXPECT_EQ(json::parse(r->body)["type"], "urn:ietf:params:jmap:error:notJSON");
  // Call b takes its ids from call a, which failed and was not an Email/query either, so the
  // reference cannot be resolved. Call c is still answered after both failures; Bob has shared
  // nothing, so to Alice his account does not exist.
  auto res = call(alice_token_,
                  {{"Nope/get", json::object(), "a"},
                   {"Email/get",
                    {{"accountId", alice_.id},
                     {"#ids", {{"resultOf", "a"}, {"name", "Email/query"}, {"path", "/ids"}}}},
                    "b"},
                   {"Mailbox/get", {{"accountId", bob_.id}}, "c"}});
  EXPECT_EQ(result(res, "a")["type"], "unknownMethod");
  EXPECT_EQ(result(res, "b")["type"], "invalidResultReference");
  EXPECT_EQ(result(res, "c")["type"], "accountNotFound");
}

// Checks the mailboxes a new account starts with, then that deleting a folder moves its mail
// instead of losing it.
TEST_F(JmapTest, EightRolesAndFolderDeleteKeepsMessages) {
  auto res =
      call(alice_token_, {{"Mailbox/get", {{"accountId", alice_.id}, {"ids", nullptr}}, "m"}});
  // Collected before the test creates a folder of its own, so the set holds just the roles of a
  // new account. Its size is asserted first, so that a mismatch prints the whole response.
  std::set<std::string> roles;
  for (const auto& m : json(result(res, "m")["list"])) roles.insert(m["role"]);
  ASSERT_EQ(roles.size(), 8u) << res.dump();
  EXPECT_EQ(roles, (std::set<std::string>{"inbox", "snoozed", "drafts", "scheduled", "sent",
                                          "archive", "junk", "trash"}));
  res = call(alice_token_, {{"Mailbox/set",
                             {{"accountId", alice_.id},
                              {"create", {{"m", {{"name", "Projects"}, {"color", "#3f7cac"}}}}}},
                             "s"}});
  std::string folder = result(res, "s")["created"]["m"]["id"];
  // The message arrives in the inbox. The update that follows replaces mailboxIds as a whole,
  // which leaves "Projects" as its single mailbox.
  std::string id = deliver(kHtmlOnly);
  call(alice_token_,
       {{"Email/set",
         {{"accountId", alice_.id}, {"update", {{id, {{"mailboxIds", {{folder, true}}}}}}}},
         "m"}});
  std::string inbox = role(alice_token_, alice_.id, "inbox");
  // One call destroys a permitted and a forbidden mailbox. The outcome is decided per id: the
  // folder goes although the inbox is refused.
  res = call(alice_token_,
             {{"Mailbox/set", {{"accountId", alice_.id}, {"destroy", {folder, inbox}}}, "s"}});
  EXPECT_EQ(result(res, "s")["destroyed"], json::array({folder}));
  EXPECT_EQ(result(res, "s")["notDestroyed"][inbox]["type"], "forbidden");
  res = call(alice_token_,
             {{"Email/get",
               {{"accountId", alice_.id}, {"ids", {id}}, {"properties", {"mailboxIds"}}},
               "g"}});
  // The message had no other mailbox when its folder was destroyed, so it must have been put back
  // into the inbox.
  EXPECT_EQ(result(res, "g")["list"][0]["mailboxIds"], json({{inbox, true}}));
  // A colour name is refused, whereas the #3f7cac given to the folder above was accepted.
  res = call(alice_token_, {{"Mailbox/set",
                             {{"accountId", alice_.id}, {"update", {{inbox, {{"color", "red"}}}}}},
                             "s"}});
  EXPECT_EQ(result(res, "s")["notUpdated"][inbox]["type"], "invalidProperties");
}

// Follows the path of a mail client: list a mailbox, fetch the listed messages, then open a
// thread. Back-references let the dependent calls travel in one request.
TEST_F(JmapTest, QueryGetAndThreadWithBackReferences) {
  std::string first = deliver(kHtmlOnly);
  // In-Reply-To names the Message-ID of kHtmlOnly, which is what ties the two messages into one
  // thread.
  std::string reply = deliver(
      "From: News <news@outside.example>\r\nTo: alice@kiv.test\r\nSubject: Re: news\r\n"
      "Message-ID: <n2@outside.example>\r\nIn-Reply-To: <n1@outside.example>\r\n\r\nplain "
      "words\r\n");
  std::string inbox = role(alice_token_, alice_.id, "inbox");
  auto res =
      call(alice_token_,
           {{"Email/query",
             {{"accountId", alice_.id},
              {"filter", {{"inMailbox", inbox}}},
              {"sort", {{{"property", "receivedAt"}, {"isAscending", false}}}},
              {"limit", 60},
              {"calculateTotal", true}},
             "q"},
            {"Email/get",
             {{"accountId", alice_.id},
              {"#ids", {{"resultOf", "q"}, {"name", "Email/query"}, {"path", "/ids"}}},
              {"properties",
               {"id", "threadId", "subject", "preview", "kiv:listUnsubscribe", "receivedAt"}}},
             "g"}});
  EXPECT_EQ(result(res, "q")["total"], 2);
  auto list = result(res, "g")["list"];
  ASSERT_EQ(list.size(), 2u);
  // The query sorts newest first and Email/get keeps the order of the ids it is given, so index 0
  // is the reply and index 1 the HTML message.
  EXPECT_EQ(list[0]["id"], reply);
  EXPECT_EQ(list[1]["subject"], "Café news");
  // Derived from <p>Hello <b>there</b></p> by dropping the tags and keeping the words.
  EXPECT_EQ(list[1]["preview"], "Hello there");
  EXPECT_EQ(list[1]["kiv:listUnsubscribe"]["oneClick"], true);
  EXPECT_EQ(list[1]["kiv:listUnsubscribe"]["mailto"], "mailto:u@outside.example");
  EXPECT_EQ(list[0]["threadId"], list[1]["threadId"]);

  // The path /list/0/emailIds points into the Thread/get answer: the first thread in the list,
  // then its e-mail ids. These run oldest first, so thread[0] below is the HTML message, the
  // reverse of the query above.
  res = call(alice_token_,
             {{"Thread/get", {{"accountId", alice_.id}, {"ids", {list[0]["threadId"]}}}, "t"},
              {"Email/get",
               {{"accountId", alice_.id},
                {"#ids", {{"resultOf", "t"}, {"name", "Thread/get"}, {"path", "/list/0/emailIds"}}},
                {"properties", {"id", "textBody", "htmlBody", "bodyValues"}},
                {"fetchTextBodyValues", true},
                {"fetchHTMLBodyValues", true}},
               "e"}});
  auto thread = result(res, "e")["list"];
  ASSERT_EQ(thread.size(), 2u);
  EXPECT_EQ(thread[0]["textBody"], json::array());  // HTML-only: no text/plain part
  ASSERT_EQ(thread[0]["htmlBody"].size(), 1u);
  // bodyValues is keyed by partId, so the part has to be looked up before its text can be read.
  std::string part = thread[0]["htmlBody"][0]["partId"];
  EXPECT_NE(thread[0]["bodyValues"][part]["value"].get<std::string>().find("<b>there</b>"),
            std::string::npos);

  // The word occurs in the body of the reply ("plain words") and nowhere in the HTML message.
  res = call(alice_token_,
             {{"Email/query", {{"accountId", alice_.id}, {"filter", {{"text", "plain"}}}}, "q"}});
  EXPECT_EQ(result(res, "q")["ids"], json::array({reply}));
  // Search a matches the sender address that both messages share. Search b consists of punctuation
  // with an unbalanced quote; it must give an empty list and not an error.
  res = call(
      alice_token_,
      {{"Email/query", {{"accountId", alice_.id}, {"filter", {{"text", "news@outside"}}}}, "a"},
       {"Email/query", {{"accountId", alice_.id}, {"filter", {{"text", "- \" *"}}}}, "b"}});
  EXPECT_EQ(result(res, "a")["ids"].size(), 2u);
  EXPECT_EQ(result(res, "b")["ids"], json::array());
}

// Shows that a category is carried on messages as an ordinary keyword, and what becomes of that
// keyword when the category is destroyed.
TEST_F(JmapTest, KeywordsCategoriesAndDestroy) {
  std::string id = deliver(kHtmlOnly);
  auto res = call(
      alice_token_,
      {{"Category/set", {{"accountId", alice_.id}, {"create", {{"c", {{"name", "Work"}}}}}}, "s"}});
  json cat = result(res, "s")["created"]["c"];
  EXPECT_EQ(cat["keyword"], "$category_" + cat["id"].get<std::string>());
  // A path such as keywords/$seen patches one keyword and leaves the others as they are. Calls in
  // a batch run in order, so the query and the mailbox counts already reflect the update.
  res = call(
      alice_token_,
      {{"Email/set",
        {{"accountId", alice_.id},
         {"update",
          {{id,
            {{"keywords/$seen", true},
             {"keywords/$flagged", true},
             {"keywords/" + cat["keyword"].get<std::string>(), true}}}}}},
        "s"},
       {"Email/query", {{"accountId", alice_.id}, {"filter", {{"hasKeyword", "$flagged"}}}}, "q"},
       {"Mailbox/get", {{"accountId", alice_.id}, {"ids", nullptr}}, "m"}});
  EXPECT_EQ(result(res, "q")["ids"], json::array({id}));
  for (const auto& m : json(result(res, "m")["list"]))
    if (m["role"] == "inbox") {
      // The single message in the inbox has just been marked $seen, which brings the unread count
      // from 1 to 0.
      EXPECT_EQ(m["unreadEmails"], 0);
    }
  // Destroying the category also takes its keyword off the message, so the next check finds $seen
  // and $flagged alone.
  call(alice_token_, {{"Category/set", {{"accountId", alice_.id}, {"destroy", {cat["id"]}}}, "s"}});
  res =
      call(alice_token_, {{"Email/get",
                           {{"accountId", alice_.id}, {"ids", {id}}, {"properties", {"keywords"}}},
                           "g"}});
  EXPECT_EQ(result(res, "g")["list"][0]["keywords"], json({{"$seen", true}, {"$flagged", true}}));
  res = call(alice_token_, {{"Email/set", {{"accountId", alice_.id}, {"destroy", {id}}}, "d"},
                            {"Email/get", {{"accountId", alice_.id}, {"ids", {id}}}, "g"}});
  EXPECT_EQ(result(res, "g")["notFound"], json::array({id}));
}

// Takes one message the whole way: upload an attachment, save a draft, submit it, then compare the
// sender's copy with the recipient's.
TEST_F(JmapTest, DraftUploadSubmissionAndDownload) {
  auto c = client(alice_token_);
  auto up = c.Post(("/jmap/upload/" + alice_.id).c_str(), std::string("a,b\n1,2\n"), "text/csv");
  ASSERT_EQ(up->status, 201);
  std::string blob = json::parse(up->body)["blobId"];
  std::string drafts = role(alice_token_, alice_.id, "drafts");
  // Bob is named in To and again, in capitals, in Bcc. He must still end up with a single copy,
  // and that copy must not show the Bcc field.
  json draft = {
      {"mailboxIds", {{drafts, true}}},
      {"keywords", {{"$draft", true}}},
      {"from", {{{"name", "Alice"}, {"email", "alice@kiv.test"}}}},
      {"to",
       {{{"name", nullptr}, {"email", "bob@kiv.test"}},
        {{"name", nullptr}, {"email", "far@outside.example"}}}},
      {"bcc", {{{"name", nullptr}, {"email", "BOB@kiv.test"}}}},
      {"subject", "Figures"},
      {"bodyValues",
       {{"text", {{"value", "See attached."}}}, {"html", {{"value", "<p>See attached.</p>"}}}}},
      {"textBody", {{{"partId", "text"}, {"type", "text/plain"}}}},
      {"htmlBody", {{{"partId", "html"}, {"type", "text/html"}}}},
      {"attachments",
       {{{"blobId", blob},
         {"type", "text/csv"},
         {"name", "f.csv"},
         {"disposition", "attachment"}}}}};
  auto res = call(alice_token_,
                  {{"Email/set", {{"accountId", alice_.id}, {"create", {{"draft", draft}}}}, "c"}});
  std::string id = result(res, "c")["created"]["draft"]["id"];
  res = call(alice_token_, {{"EmailSubmission/set",
                             {{"accountId", alice_.id},
                              {"create",
                               {{"sub",
                                 {{"emailId", id},
                                  {"envelope",
                                   {{"mailFrom", {{"email", "bob@kiv.test"}}},
                                    {"rcptTo", {{{"email", "bob@kiv.test"}}}}}}}}}}},
                             "s"}});
  // Alice may not use Bob's address as the envelope sender. The draft survives the refusal and is
  // submitted again below with her own address.
  EXPECT_EQ(result(res, "s")["notCreated"]["sub"]["type"], "forbiddenFrom");
  json envelope = {
      {"mailFrom", {{"email", "alice@kiv.test"}}},
      {"rcptTo", json::array({{{"email", "bob@kiv.test"}}, {{"email", "far@outside.example"}}})}};
  json sub = {{"sub", {{"emailId", id}, {"envelope", envelope}}}};
  // No onSuccess arguments are given, so this shows the default: the message leaves Drafts for
  // Sent, loses $draft and gains $seen. Email/get runs after the submission and therefore sees the
  // result.
  res =
      call(alice_token_, {{"EmailSubmission/set", {{"accountId", alice_.id}, {"create", sub}}, "s"},
                          {"Email/get",
                           {{"accountId", alice_.id},
                            {"ids", {id}},
                            {"properties", {"mailboxIds", "keywords", "blobId"}}},
                           "g"}});
  ASSERT_TRUE(result(res, "s")["created"].contains("sub")) << res.dump();
  json sent = result(res, "g")["list"][0];
  EXPECT_EQ(sent["mailboxIds"], json({{role(alice_token_, alice_.id, "sent"), true}}));
  EXPECT_EQ(sent["keywords"], json({{"$seen", true}}));
  auto raw = c.Get(
      ("/jmap/download/" + alice_.id + "/" + sent["blobId"].get<std::string>() + "/m.eml").c_str());
  ASSERT_EQ(raw->status, 200);
  EXPECT_NE(raw->body.find("Bcc:"), std::string::npos);  // the sender's copy keeps Bcc

  // Bob's copy: no Bcc header, attachment downloadable.
  res =
      call(bob_token_, {{"Email/query", {{"accountId", bob_.id}}, "q"},
                        {"Email/get",
                         {{"accountId", bob_.id},
                          {"#ids", {{"resultOf", "q"}, {"name", "Email/query"}, {"path", "/ids"}}},
                          {"properties", {"bcc", "blobId", "attachments", "kiv:authentication"}}},
                         "g"}});
  auto got = result(res, "g")["list"];
  // Exactly one copy also proves that the refused first submission delivered nothing.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0]["bcc"].is_null());
  EXPECT_EQ(got[0]["kiv:authentication"]["dmarc"], "pass");
  auto bc = client(bob_token_);
  auto bob_raw = bc.Get(
      ("/jmap/download/" + bob_.id + "/" + got[0]["blobId"].get<std::string>() + "/m.eml").c_str());
  EXPECT_EQ(bob_raw->body.find("bob@kiv.test>,"), std::string::npos);
  // The leading newline ties the match to the start of a header line, so "Bcc:" inside other text
  // would not count.
  EXPECT_EQ(bob_raw->body.find("\nBcc:"), std::string::npos);
  // The attachment has a blob id of its own, which yields the decoded part. That is why the body
  // can be compared with the uploaded bytes.
  auto att = bc.Get(("/jmap/download/" + bob_.id + "/" +
                     got[0]["attachments"][0]["blobId"].get<std::string>() + "/f.csv")
                        .c_str());
  ASSERT_EQ(att->status, 200);
  EXPECT_EQ(att->body, "a,b\n1,2\n");
  // Alice cannot read Bob's blobs.
  EXPECT_EQ(
      c.Get(("/jmap/download/" + bob_.id + "/" + got[0]["blobId"].get<std::string>() + "/m.eml")
                .c_str())
          ->status,
      404);
  // The outside recipient went to the outbox.
  int files = 0;
  // Each comparison adds 0 or 1, so this counts the .eml files. The iterator throws if the
  // directory does not exist, which fails the test as well.
  for (auto& f : fs::directory_iterator(dir_ / "outbox")) files += f.path().extension() == ".eml";
  EXPECT_GE(files, 1);
}

// Gives Alice a read-only share of Bob's inbox, tries what she may and may not do with it, then
// withdraws it.
TEST_F(JmapTest, DelegationRightsAreEnforced) {
  auto& store = workspace::mail::service(server_->app()).store();
  std::string inbox = role(bob_token_, bob_.id, "inbox");
  auto& app = server_->app();
  ASSERT_TRUE(workspace::delivery::deliver_local(
      app, "x@outside.example", "bob@kiv.test",
      "From: x@outside.example\r\nSubject: for bob\r\n\r\nhello\r\n"));
  // send_mode keeps its default, which the session must report as kiv:canSend false.
  workspace::mail::Share share;
  share.owner_id = bob_.id;
  share.delegate_id = alice_.id;
  share.can_write = false;
  share.folders = {inbox};
  store.set_share(share);

  auto c = client(alice_token_);
  json s = json::parse(c.Get("/.well-known/jmap")->body);
  ASSERT_TRUE(s["accounts"].contains(bob_.id));
  EXPECT_EQ(s["accounts"][bob_.id]["isReadOnly"], true);
  EXPECT_EQ(s["accounts"][bob_.id]["kiv:canSend"], false);
  EXPECT_EQ(s["accounts"][bob_.id]["name"], "bob@kiv.test");

  // Five calls against Bob's account in one batch. Reading works within the shared folder.
  // Email/set and EmailSubmission/set are refused per object, whereas Mailbox/set is refused as a
  // whole with accountReadOnly.
  auto res =
      call(alice_token_,
           {{"Mailbox/get", {{"accountId", bob_.id}, {"ids", nullptr}}, "m"},
            {"Email/query", {{"accountId", bob_.id}}, "q"},
            {"Email/set",
             {{"accountId", bob_.id}, {"update", {{"m1", {{"keywords/$seen", true}}}}}},
             "s"},
            {"Mailbox/set", {{"accountId", bob_.id}, {"create", {{"x", {{"name", "X"}}}}}}, "w"},
            {"EmailSubmission/set",
             {{"accountId", bob_.id}, {"create", {{"sub", {{"emailId", "m1"}}}}}},
             "u"}});
  EXPECT_EQ(result(res, "m")["list"].size(), 1u);  // only the shared folder
  EXPECT_EQ(result(res, "q")["ids"].size(), 1u);
  EXPECT_EQ(result(res, "s")["notUpdated"]["m1"]["type"], "forbidden");
  EXPECT_EQ(result(res, "w")["type"], "accountReadOnly");
  EXPECT_EQ(result(res, "u")["notCreated"]["sub"]["type"], "forbiddenFrom");
  EXPECT_EQ(c.Post(("/jmap/upload/" + bob_.id).c_str(), "x", "text/plain")->status, 403);

  // The same token is used after the share is removed, so rights must be looked up per request and
  // not fixed when the token is issued.
  store.remove_share(bob_.id, alice_.id);
  res = call(alice_token_, {{"Mailbox/get", {{"accountId", bob_.id}}, "m"}});
  EXPECT_EQ(result(res, "m")["type"], "accountNotFound");
}

// A reader thread holds the event stream open while the main thread causes two changes. The
// received text is shared between them under the mutex.
TEST_F(JmapTest, ChangeStreamDeliversStateAndDelegationEvents) {
  std::atomic<bool> stop{false};
  std::string received;
  std::mutex mutex;
  std::thread reader([&] {
    auto c = client(alice_token_);
    c.set_read_timeout(20);
    // With closeafter=no the server keeps the stream open after an event. The request ends because
    // the callback returns false once "Delegation" has arrived, and that is what lets
    // reader.join() return.
    c.Get("/jmap/eventsource?types=Email,Mailbox,Thread&closeafter=no&ping=1",
          httplib::Headers{{"Accept", "text/event-stream"}}, [&](const char* data, size_t len) {
            std::lock_guard lock(mutex);
            received.append(data, len);
            return !stop.load() && received.find("Delegation") == std::string::npos;
          });
  });
  // Wait until the stream is registered.
  auto& hub = workspace::mail::service(server_->app()).hub();
  // Waits at most 200 times 20 ms, about 4 seconds. A change made before the stream is registered
  // could be missed.
  for (int i = 0; i < 200 && hub.open_streams() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(hub.open_streams(), 1u);
  // The mail has to come before the share: the reader hangs up at the first Delegation event, so
  // an Email event sent after it could be lost.
  deliver("From: x@outside.example\r\nSubject: ping\r\n\r\nhello\r\n");
  workspace::mail::Share share;
  share.owner_id = bob_.id;
  share.delegate_id = alice_.id;
  workspace::mail::service(server_->app()).store().set_share(share);
  reader.join();
  stop = true;
  std::lock_guard lock(mutex);
  // Events may fold several accounts into one StateChange, in any key order.
  json changed = json::object();
  // Matches the exact framing of a state event. The JSON sits on a single line, so it runs from
  // the end of the marker to the next newline.
  const std::string marker = "event: state\ndata: ";
  for (auto at = received.find(marker); at != std::string::npos;
       at = received.find(marker, at + 1)) {
    auto start = at + marker.size();
    json event = json::parse(received.substr(start, received.find('\n', start) - start));
    EXPECT_EQ(event["@type"], "StateChange");
    for (auto& [account, types] : event["changed"].items())
      for (auto& [type, state] : types.items()) changed[account][type] = state;
  }
  EXPECT_TRUE(changed.contains(alice_.id) && changed[alice_.id].contains("Email")) << received;
  EXPECT_TRUE(changed.contains(bob_.id) && changed[bob_.id].contains("Delegation")) << received;
  // Lines end in a bare newline; a carriage return would also break the marker used above.
  EXPECT_EQ(received.find('\r'), std::string::npos);
}

// Creates and submits a draft in one batch. "#draft" stands for the id made by the call before,
// and "#sub" for the submission made in the same call.
TEST_F(JmapTest, SubmissionHonoursOnSuccessDestroyEmail) {
  std::string drafts = role(alice_token_, alice_.id, "drafts");
  json draft = {{"mailboxIds", {{drafts, true}}},
                {"keywords", {{"$draft", true}}},
                {"from", {{{"name", nullptr}, {"email", "alice@kiv.test"}}}},
                {"to", {{{"name", nullptr}, {"email", "far@outside.example"}}}},
                {"subject", "Bye"},
                {"bodyValues", {{"text", {{"value", "x"}}}}},
                {"textBody", {{{"partId", "text"}, {"type", "text/plain"}}}}};
  auto res = call(alice_token_,
                  {{"Email/set", {{"accountId", alice_.id}, {"create", {{"draft", draft}}}}, "c"},
                   {"EmailSubmission/set",
                    {{"accountId", alice_.id},
                     {"create", {{"sub", {{"emailId", "#draft"}}}}},
                     {"onSuccessDestroyEmail", {"#sub"}}},
                    "s"}});
  std::string id = result(res, "c")["created"]["draft"]["id"];
  ASSERT_TRUE(result(res, "s")["created"].contains("sub")) << res.dump();
  res = call(alice_token_, {{"Email/get", {{"accountId", alice_.id}, {"ids", {id}}}, "g"}});
  // The message itself is destroyed after sending, so its id is not found even in Sent.
  EXPECT_EQ(result(res, "g")["notFound"], json::array({id}));
}

// The reader's callback accepts everything and so does not hang up by itself. If stop() waited for
// streams to finish, this test would stall until the client gave up.
TEST_F(JmapTest, OpenStreamsDoNotHoldUpShutdown) {
  std::thread reader([&] {
    auto c = client(alice_token_);
    c.set_read_timeout(60);
    c.Get("/jmap/eventsource?types=*&closeafter=no&ping=0",
          [](const char*, size_t) { return true; });
  });
  auto& hub = workspace::mail::service(server_->app()).hub();
  for (int i = 0; i < 200 && hub.open_streams() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(hub.open_streams(), 1u);
  server_->stop();  // returns although the stream is still open
  reader.join();
}

}  // namespace

namespace {

// Starts without the fixture, since the seed option must be set before the server starts. The
// inner block destroys the server before the directory is removed.
TEST(JmapDemoSeed, DemoMailboxesHoldTheDemoMail) {
  auto dir = fs::temp_directory_path() / ("jmap-seed-" + workspace::crypto::random_id(8));
  workspace::ServerOptions options;
  options.http_listen = "127.0.0.1:0";
  options.data_dir = dir.string();
  options.seed = "demo";
  {
    workspace::WorkspaceServer server(options);
    server.start();
    auto& app = server.app();
    auto alice = app.users().by_email("alice@kiv.test");
    auto bob = app.users().by_email("bob@kiv.test");
    ASSERT_TRUE(alice && bob);
    auto& store = workspace::mail::service(app).store();
    std::set<std::string> names;
    for (const auto& m : store.mailboxes(alice->id)) names.insert(m.name);
    EXPECT_TRUE(names.count("Projects") && names.count("Atlas") && names.count("Junk"));
    // The lambda builds a query restricted to the junk mailbox; the seed puts exactly one message
    // there, and its DMARC verdict is a failure.
    auto junk = store.query(alice->id, [&] {
      workspace::mail::EmailQuery q;
      q.in_mailbox = store.mailbox_by_role(alice->id, "junk");
      return q;
    }());
    ASSERT_EQ(junk.ids.size(), 1u);
    EXPECT_EQ(store.email(junk.ids[0])->authentication["dmarc"], "fail");
    workspace::mail::EmailQuery all;
    auto ids = store.query(alice->id, all).ids;
    int lists = 0, threads_with_sent = 0;
    for (const auto& e : store.emails(ids)) {
      lists += !e.list_unsubscribe.is_null();
      // Counts messages and not threads: one thread of three messages adds 1 for each of them, so
      // the expected 3 corresponds to a single such thread.
      threads_with_sent += store.thread_emails(e.thread_id).size() == 3;
    }
    EXPECT_EQ(lists, 1);
    EXPECT_EQ(threads_with_sent, 3);
    EXPECT_TRUE(store.access(alice->id, bob->id).write);
    server.stop();
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
