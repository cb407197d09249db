// Incremental sync over real HTTP: /changes of every mail type, queryChanges
// splices, the query language, merging threads, delegate views and states
// that are too old.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "delivery/deliver.h"
#include "mail/service.h"
#include "mime/html_text.h"
#include "oauth/tokens.h"
#include "test_server.h"

using nlohmann::json;
using workspace::testing::TestServer;

namespace {

// Sent as the "using" list by call() and by the hand-built request in the filter test. A JMAP
// server offers only the methods of the capabilities named there, so the mail methods need the
// second entry; the third is not one of the standard capabilities.
const json kUsing = {"urn:ietf:params:jmap:core", "urn:ietf:params:jmap:mail",
                     "urn:kiv:params:jmap:categories"};

// Builds a complete raw message with CRLF line ends. The id is passed without angle brackets
// because they are added here, while refs goes in as given and must bring its own, as in "<p@x>
// <q@x>". The To and Date headers are fixed, even for mail delivered to bob, so a sort by "to" or
// "sentAt" sees nothing but ties among these messages.
std::string message(const std::string& subject, const std::string& id, const std::string& refs = "",
                    const std::string& from = "ann@outside.example",
                    const std::string& body = "Hello there.") {
  std::string raw = "From: " + from + "\r\nTo: alice@corp.test\r\nSubject: " + subject +
                    "\r\nMessage-ID: <" + id + ">\r\nDate: Tue, 3 Sep 2024 09:12:00 +0000\r\n";
  // With no refs the header is left out entirely rather than written empty. The filter test counts
  // on that: its "References" condition must match the reply alone.
  if (!refs.empty()) raw += "References: " + refs + "\r\n";
  return raw + "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body +
         "\r\n";
}

// Fixture with its own server, two accounts and a token for each, built anew for every test. Most
// steps go through HTTP: ok() and error() wrap one(), which wraps call(). Some tests also write
// straight to store(), to choose arrival times, insert in bulk or set shares. The sync check pairs
// fresh(), a full read, with states() and sync(), which must bring an older View to the same
// content using /changes.
class SyncTest : public ::testing::Test {
 protected:
  // Users come first because the tokens are issued for them and the mail accounts hang on their
  // ids. The accounts are created explicitly so that role() and direct store writes find their
  // folders before any request has been made.
  void SetUp() override {
    alice_ = server_.add_user("alice");
    bob_ = server_.add_user("bob");
    issue_tokens();
    store().ensure_account(alice_.id);
    store().ensure_account(bob_.id);
  }
  // Separate from SetUp because tests that move the server clock call it again, replacing both
  // tokens with ones issued at the new time before they send further requests.
  void issue_tokens() {
    auto& app = server_.app();
    alice_token_ =
        workspace::oauth::issue_new_family(app, alice_, "web", "openid", "", server_.base())
            .access_token;
    bob_token_ = workspace::oauth::issue_new_family(app, bob_, "web", "openid", "", server_.base())
                     .access_token;
  }
  // The running server's own mail store. Changes made through it skip HTTP but are seen by the
  // requests that follow.
  workspace::mail::MailStore& store() { return workspace::mail::service(server_.app()).store(); }

  // Posts a batch of method calls as the owner of the token and returns the whole response. A
  // method that fails still comes back with HTTP 200 in JMAP, so the status check here covers only
  // the request as such; ok() and error() judge the method.
  json call(const std::string& tok, const json& calls) {
    auto c = server_.client();
    c->set_bearer_token_auth(tok);
    auto r = c->Post("/jmap/api", json{{"using", kUsing}, {"methodCalls", calls}}.dump(),
                     "application/json");
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one. The next line therefore has to stop a failed request from being
    // dereferenced.
    EXPECT_TRUE(r);
    if (!r) return json::object();
    EXPECT_EQ(r->status, 200) << r->body;
    return json::parse(r->body);
  }
  // One method call; returns [name, arguments].
  std::pair<std::string, json> one(const std::string& tok, const std::string& method,
                                   const json& args) {
    // A call is the triple of name, arguments and call id. Having three elements also keeps the
    // JSON library from turning the braces into an object, which it does for lists made up of
    // string-keyed pairs.
    json res = call(tok, {{method, args, "0"}});
    return {res["methodResponses"][0][0], res["methodResponses"][0][1]};
  }
  // Runs a method that must succeed: JMAP repeats the method's name in the response on success and
  // puts "error" there otherwise. The account defaults to alice even when another token is passed,
  // which is how the delegate test reads her mail as bob; his own account must be named
  // explicitly.
  json ok(const std::string& method, json args, const std::string* tok = nullptr) {
    if (!args.contains("accountId")) args["accountId"] = alice_.id;
    auto [name, body] = one(tok ? *tok : alice_token_, method, args);
    EXPECT_EQ(name, method) << body.dump();
    return body;
  }
  // Counterpart of ok() for calls that must be refused, with the same default account. It returns
  // the error type, or an empty string if the answer has none, so the caller's comparison fails
  // instead of throwing.
  std::string error(const std::string& method, json args, const std::string* tok = nullptr) {
    if (!args.contains("accountId")) args["accountId"] = alice_.id;
    auto [name, body] = one(tok ? *tok : alice_token_, method, args);
    EXPECT_EQ(name, "error") << body.dump();
    return body.value("type", "");
  }
  // Delivers to alice through local delivery and returns the new e-mail's id.
  std::string deliver(const std::string& raw) {
    auto& app = server_.app();
    EXPECT_TRUE(
        workspace::delivery::deliver_local(app, "ann@outside.example", "alice@corp.test", raw));
    // Delivery reports only success, so the id is read back as the first result of an unsorted
    // query. This holds as long as the default order is newest first and no stored message has a
    // later arrival time; tests that choose their own times take the id from add_email() instead.
    auto q = ok("Email/query", {{"limit", 1}});
    return q["ids"][0];
  }
  // Looks only at alice's folders and dereferences the result unchecked, so the role must be one
  // her account has.
  std::string role(const std::string& r) { return *store().mailbox_by_role(alice_.id, r); }
  // Patches one e-mail as alice. A key with a path such as "keywords/$seen" changes a single
  // entry, while a plain "mailboxIds" replaces the whole set, so naming one folder there is a
  // move.
  void set_email(const std::string& id, const json& patch) {
    auto r = ok("Email/set", {{"update", {{id, patch}}}});
    // Email/set can succeed as a method and still refuse the single object, so ok() alone would
    // not notice a rejected patch.
    EXPECT_TRUE(r["updated"].contains(id)) << r.dump();
  }

  // The whole account as a client would hold it: e-mails, threads, folders.
  struct View {
    std::map<std::string, json> emails, threads, mailboxes;
    // Compares the full JSON of each object, keyed by id. A stale property, a missing object and a
    // leftover one all make two views differ, while the order in which they were fetched does not
    // matter.
    bool operator==(const View& o) const {
      return emails == o.emails && threads == o.threads && mailboxes == o.mailboxes;
    }
  };
  json get(const std::string& method, const json& ids, const std::string& tok,
           const std::string& account) {
    json args{{"accountId", account}, {"ids", ids}};
    // Keeps the comparison to the id and the properties these tests change: folders and keywords
    // by Email/set, threadId by merging threads.
    if (method == "Email/get") args["properties"] = {"id", "threadId", "mailboxIds", "keywords"};
    return ok(method, args, &tok)["list"];
  }
  // Reads the account without using /changes, which makes it the reference for sync(). Thread ids
  // are collected from the e-mails, and the set drops repeats. Null ids ask Mailbox/get for every
  // folder. The e-mail query stops at 1000, so an account compared this way must stay below that.
  View fresh(const std::string& tok, const std::string& account) {
    View v;
    auto all = ok("Email/query", {{"accountId", account}, {"limit", 1000}}, &tok)["ids"];
    for (const json& e : get("Email/get", all, tok, account)) v.emails[e["id"]] = e;
    std::set<std::string> threads;
    for (auto& [id, e] : v.emails) threads.insert(e["threadId"].get<std::string>());
    for (const json& t : get("Thread/get", json(threads), tok, account)) v.threads[t["id"]] = t;
    for (const json& m : get("Mailbox/get", nullptr, tok, account)) v.mailboxes[m["id"]] = m;
    return v;
  }
  // Brings `view` forward from `states` with /changes in small pages.
  void sync(View& view, std::map<std::string, std::string>& states, const std::string& tok,
            const std::string& account) {
    // The key is both the method prefix and the index into states; the pointer lets one loop
    // update all three parts of the view.
    const std::map<std::string, std::map<std::string, json>*> maps = {
        {"Email", &view.emails}, {"Thread", &view.threads}, {"Mailbox", &view.mailboxes}};
    for (auto& [type, target] : maps) {
      // Each type advances on its own state. With two changes a page, five changes take three
      // pages. The cap of 100 ends the loop if the server keeps claiming there is more.
      for (int page = 0; page < 100; ++page) {
        auto ch =
            ok(type + "/changes",
               {{"accountId", account}, {"sinceState", states[type]}, {"maxChanges", 2}}, &tok);
        EXPECT_EQ(ch["oldState"], states[type]);
        EXPECT_LE(ch["created"].size() + ch["updated"].size() + ch["destroyed"].size(), 2u);
        json want = ch["created"];
        for (const json& id : ch["updated"]) want.push_back(id);
        // Erasing an id the view does not hold is harmless, which covers an object that was
        // created and destroyed since the last sync.
        for (const json& id : ch["destroyed"]) target->erase(id.get<std::string>());
        if (!want.empty()) {
          // Created and updated objects are handled alike: drop the old copy, then fetch. Dropping
          // first matters when an object has gone by the time of the fetch, since /get would not
          // list it and the old copy would stay. The fetch returns current content, not that of
          // the page's state, so a later page naming the same id merely repeats the work.
          for (const json& id : want) target->erase(id.get<std::string>());
          for (const json& o : get(type + "/get", want, tok, account)) (*target)[o["id"]] = o;
        }
        // Stored before the loop can break, so after the last page the caller holds the state from
        // which the next sync starts.
        states[type] = ch["newState"];
        if (!ch["hasMoreChanges"].get<bool>()) break;
      }
    }
  }
  // Asking /get for an empty id list returns the type's current state without any objects. Null
  // instead of the empty list would ask for all of them.
  std::map<std::string, std::string> states(const std::string& tok, const std::string& account) {
    std::map<std::string, std::string> s;
    for (const char* type : {"Email", "Thread", "Mailbox"})
      s[type] = ok(std::string(type) + "/get", {{"accountId", account}, {"ids", json::array()}},
                   &tok)["state"];
    return s;
  }

  TestServer server_{"none", 60 * 24 * 3600 * 100LL};
  workspace::User alice_, bob_;
  std::string alice_token_, bob_token_;
};

// One client holds an old copy and catches up through /changes; the result must equal a full read.
// The three first messages exist in the old copy so that one can be flagged, one moved and one
// destroyed, and the later deliveries supply new objects.
TEST_F(SyncTest, SecondClientSyncsThroughEveryKindOfChangeToAFreshRead) {
  std::string a = deliver(message("First", "a@x"));
  std::string b = deliver(message("Second", "b@x"));
  std::string c = deliver(message("Third", "c@x"));
  View view = fresh(alice_token_, alice_.id);
  // Taken straight after the view with no change in between, so the states describe exactly what
  // the view holds.
  auto st = states(alice_token_, alice_.id);
  // A control value: no category is touched below, so this state must stay the same while the mail
  // states move.
  std::string categories = ok("Category/get", {{"ids", json::array()}})["state"];

  // Creates, keyword updates, a move, a destroy, a folder, and threads that
  // merge: a reply before its parent, then a message naming two threads.
  std::string reply = deliver(message("Re: Plans", "r@x", "<p@x>"));
  // The reply already names <p@x>, so its parent must join the thread the reply started, although
  // it arrived later.
  std::string parent = deliver(message("Plans", "p@x"));
  set_email(a, {{"keywords/$seen", true}});
  set_email(b, {{"mailboxIds", {{role("archive"), true}}}});
  auto destroyed = ok("Email/set", {{"destroy", {c}}});
  EXPECT_EQ(destroyed["destroyed"], json({c}));
  std::string other = deliver(message("Budget", "q@x"));
  // References both <p@x> and <q@x>, which until now belonged to separate threads. Joining them
  // changes the threadId of messages already stored, so those must be reported as updated and the
  // thread that vanished as destroyed.
  std::string joiner = deliver(message("Plans and budget", "j@x", "<p@x> <q@x>"));
  ok("Mailbox/set", {{"create", {{"n", {{"name", "Projects"}}}}}});

  auto mid = fresh(alice_token_, alice_.id);
  EXPECT_EQ(mid.emails[reply]["threadId"], mid.emails[parent]["threadId"]);
  EXPECT_EQ(mid.emails[joiner]["threadId"], mid.emails[parent]["threadId"]);
  EXPECT_EQ(mid.emails[other]["threadId"], mid.emails[parent]["threadId"]);
  // The four are the reply, its parent, the budget message and the joiner.
  EXPECT_EQ(mid.threads[mid.emails[parent]["threadId"]]["emailIds"].size(), 4u);

  sync(view, st, alice_token_, alice_.id);
  EXPECT_TRUE(view == mid);
  // Nothing more to say from the new states; the category state never moved.
  auto again = ok("Email/changes", {{"sinceState", st["Email"]}});
  EXPECT_TRUE(again["created"].empty() && again["updated"].empty() && again["destroyed"].empty());
  EXPECT_EQ(ok("Category/get", {{"ids", json::array()}})["state"], categories);
  // The inbox counts threads, not messages: one conversation of four plus "First".
  auto inbox = view.mailboxes[role("inbox")];
  // Six deliveries beyond "First" would make seven, less "Second" in the archive and "Third"
  // destroyed: 7 - 2 = 5. "First" has been read, which leaves the merged conversation as the only
  // unread thread.
  EXPECT_EQ(inbox["totalEmails"], 5);
  EXPECT_EQ(inbox["totalThreads"], 2);
  EXPECT_EQ(inbox["unreadThreads"], 1);
}

// A client told which properties changed can refetch just the counts. The list is valid only while
// nothing else about the folders has changed since the given state.
TEST_F(SyncTest, MailboxChangesNameOnlyCountsWhenOnlyCountsMoved) {
  std::string a = deliver(message("First", "a@x"));
  auto since = ok("Mailbox/get", {{"ids", json::array()}})["state"];
  set_email(a, {{"keywords/$seen", true}});
  auto ch = ok("Mailbox/changes", {{"sinceState", since}});
  EXPECT_EQ(ch["updated"], json({role("inbox")}));
  EXPECT_EQ(ch["updatedProperties"],
            json({"totalEmails", "unreadEmails", "totalThreads", "unreadThreads"}));
  // The old state is used again below, so the range now holds the count change and this one. A
  // sort order is not a count, so the answer must fall back to null, meaning that any property may
  // have changed.
  ok("Mailbox/set", {{"update", {{role("inbox"), {{"sortOrder", 5}}}}}});
  ch = ok("Mailbox/changes", {{"sinceState", since}});
  EXPECT_TRUE(ch["updatedProperties"].is_null());
}

// For each sort, takes a query result, changes the mailbox, applies the queryChanges answer as a
// client would and compares with a new query. The seed messages are built for ties and crossed
// orders: three senders, five body lengths from 10 to 14, and subjects running from z down to g as
// the messages arrive.
TEST_F(SyncTest, QueryChangesSplicesReproduceTheFreshQueryUnderEverySort) {
  for (int i = 0; i < 20; ++i)
    deliver(message("Subject " + std::string(1, static_cast<char>('z' - i)),
                    std::to_string(i) + "@x", "", "p" + std::to_string(i % 3) + "@outside.example",
                    std::string(static_cast<std::size_t>(10 + i * 7 % 5), 'x')));
  // Sorting by "to" or "sentAt" leaves every message tied, so these two test the tie-break alone.
  // "hasKeyword" is the one order here that a flag can change.
  const json sorts[] = {
      {{"property", "receivedAt"}, {"isAscending", false}},
      {{"property", "receivedAt"}, {"isAscending", true}},
      {{"property", "sentAt"}},
      {{"property", "size"}, {"isAscending", false}},
      {{"property", "from"}},
      {{"property", "to"}},
      {{"property", "subject"}},
      {{"property", "hasKeyword"}, {"keyword", "$flagged"}, {"isAscending", false}}};
  int round = 0;
  for (const json& sort : sorts) {
    SCOPED_TRACE(sort.dump());
    json args{{"filter", {{"inMailbox", role("inbox")}}}, {"sort", {sort}}};
    json before = ok("Email/query", args);
    ASSERT_TRUE(before["canCalculateChanges"].get<bool>());
    std::vector<std::string> ids = before["ids"];
    // The rounds share one mailbox and each takes out two messages and adds one. Twenty at the
    // start leave thirteen for the eighth round, enough for the indexes up to 3 used below.
    ASSERT_GE(ids.size(), 4u);
    // A new message, a flag, a message moved out and one destroyed.
    ++round;
    deliver(message("Round " + std::to_string(round), "new" + std::to_string(round) + "@x"));
    // The message stays in the folder, but under the keyword sort it changes place, so it has to
    // appear in both removed and added there.
    set_email(ids[1], {{"keywords/$flagged", true}});
    set_email(ids[2], {{"mailboxIds", {{role("archive"), true}}}});
    ok("Email/set", {{"destroy", {ids[3]}}});
    json qc = args;
    qc["sinceQueryState"] = before["queryState"];
    qc["calculateTotal"] = true;
    json ch = ok("Email/queryChanges", qc);
    // Order matters: remove everything first, then insert in the order given, because each index
    // counts in the final list. From [a, b, c] with b removed and d added at 0, the list becomes
    // [a, c] and then [d, a, c].
    for (const json& r : ch["removed"])
      ids.erase(std::remove(ids.begin(), ids.end(), r.get<std::string>()), ids.end());
    for (const json& add : ch["added"]) {
      auto at = add["index"].get<std::size_t>();
      // An index equal to the size appends. Anything larger would put the iterator of the insert
      // past the end, so the test stops here instead.
      ASSERT_LE(at, ids.size());
      ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(at), add["id"].get<std::string>());
    }
    json after = ok("Email/query", args);
    EXPECT_EQ(json(ids), after["ids"]);
    // The state must match that of a plain query, so that a client can go on from either one.
    EXPECT_EQ(ch["newQueryState"], after["queryState"]);
    EXPECT_EQ(ch["total"], after["ids"].size());
  }
  // Thread collapsing and thread-wide conditions cannot follow changes.
  json collapsed = ok("Email/query", {{"collapseThreads", true}});
  // The query still returns a state, but flags it as unusable for changes; sending it back must be
  // refused rather than answered with wrong splices.
  EXPECT_FALSE(collapsed["canCalculateChanges"].get<bool>());
  EXPECT_EQ(error("Email/queryChanges",
                  {{"collapseThreads", true}, {"sinceQueryState", collapsed["queryState"]}}),
            "cannotCalculateChanges");
}

// Three messages that differ in sender, size, folder, keywords and thread, so that each condition
// picks a known subset. The second half checks which error each malformed query gets.
TEST_F(SyncTest, FilterConditionsAndOperators) {
  // e1: unread, from ann, inbox, small. e2: flagged, seen, archive, from bob,
  // has "budget" in the body. e3: reply to e1 (same thread), seen.
  std::string e1 = deliver(
      message("Quarterly report", "e1@x", "", "Ann <ann@outside.example>", "Numbers inside."));
  std::string e2 = deliver(message("Lunch", "e2@x", "", "Bob <bob@outside.example>",
                                   "About the budget " + std::string(3000, 'x')));
  std::string e3 = deliver(
      message("Re: Quarterly report", "e3@x", "<e1@x>", "Cy <cy@outside.example>", "Thanks."));
  // Both properties are replaced whole in a single patch, so the message is flagged, read and
  // archived at once.
  set_email(e2, {{"keywords", {{"$flagged", true}, {"$seen", true}}},
                 {"mailboxIds", {{role("archive"), true}}}});
  set_email(e3, {{"keywords/$seen", true}});
  const std::string inbox = role("inbox");
  struct Case {
    json filter;
    std::set<std::string> expected;
  };
  // The thread conditions judge an e-mail by its whole thread: e1 is unread but e3 is read, so
  // "some" matches both and "all" neither, while e2 is a thread of its own and matches both. A
  // "header" with one entry asks whether it exists, with two also for its text. In the nested case
  // the inbox gives e1 and e3, and e3 drops out as read; e1 stays, although an x occurs in its
  // Message-ID. AND without conditions matches everything.
  const std::vector<Case> cases = {
      {{{"inMailbox", inbox}}, {e1, e3}},
      {{{"inMailboxOtherThan", {inbox}}}, {e2}},
      {{{"hasKeyword", "$flagged"}}, {e2}},
      {{{"notKeyword", "$seen"}}, {e1}},
      {{{"someInThreadHaveKeyword", "$seen"}}, {e1, e2, e3}},
      {{{"allInThreadHaveKeyword", "$seen"}}, {e2}},
      {{{"noneInThreadHaveKeyword", "$flagged"}}, {e1, e3}},
      {{{"minSize", 2000}}, {e2}},
      {{{"maxSize", 2000}}, {e1, e3}},
      {{{"text", "budget"}}, {e2}},
      {{{"body", "numbers"}}, {e1}},
      {{{"subject", "quarterly"}}, {e1, e3}},
      {{{"from", "bob@outside"}}, {e2}},
      {{{"to", "alice@corp.test"}}, {e1, e2, e3}},
      {{{"cc", "alice"}}, {}},
      {{{"header", {"References"}}}, {e3}},
      {{{"header", {"Subject", "lunch"}}}, {e2}},
      {{{"hasAttachment", false}}, {e1, e2, e3}},
      {{{"before", "2000-01-01T00:00:00Z"}}, {}},
      {{{"after", "2000-01-01T00:00:00Z"}}, {e1, e2, e3}},
      {{{"operator", "OR"}, {"conditions", {{{"from", "ann"}}, {{"from", "bob"}}}}}, {e1, e2}},
      {{{"operator", "NOT"}, {"conditions", {{{"inMailbox", inbox}}}}}, {e2}},
      {{{"operator", "AND"},
        {"conditions",
         {{{"inMailbox", inbox}},
          {{"operator", "NOT"},
           {"conditions",
            {{{"operator", "OR"},
              {"conditions", {{{"hasKeyword", "$seen"}}, {{"text", "x"}}}}}}}}}}},
       {e1}},
      {{{"operator", "AND"}, {"conditions", json::array()}}, {e1, e2, e3}},
  };
  for (const auto& c : cases) {
    json r = ok("Email/query", {{"filter", c.filter}});
    // Collected into a set because only membership is tested here; order has its own tests.
    std::set<std::string> got = r["ids"];
    EXPECT_EQ(got, c.expected) << c.filter.dump();
  }

  // Refusals: bad types anywhere answer invalidArguments, unknown names the unsupported errors.
  json deep = {{"hasKeyword", "$seen"}};
  // Each pass wraps the previous filter in another NOT, giving 200 levels around one valid
  // condition, so depth is the only thing to object to.
  for (int i = 0; i < 200; ++i) deep = {{"operator", "NOT"}, {"conditions", {deep}}};
  // Arguments paired with the expected error. The depth of a mistake makes no difference: the bad
  // date inside AND and the bare 7 inside OR fail like the one at the top. An anchor of the wrong
  // type is an invalid argument, while a well-formed id that names no result is anchorNotFound.
  const std::vector<std::pair<json, std::string>> refused = {
      {{{"filter", {{"minSize", "big"}}}}, "invalidArguments"},
      {{{"filter", {{"operator", "XOR"}, {"conditions", json::array()}}}}, "invalidArguments"},
      {{{"filter", {{"operator", "AND"}, {"conditions", {{{"before", "yesterday"}}}}}}},
       "invalidArguments"},
      {{{"filter", {{"operator", "OR"}, {"conditions", {7}}}}}, "invalidArguments"},
      {{{"filter", {{"hasKeyword", "bad keyword"}}}}, "invalidArguments"},
      {{{"filter", {{"smell", "roses"}}}}, "unsupportedFilter"},
      {{{"filter", {{"header", {"X-Unknown"}}}}}, "unsupportedFilter"},
      {{{"sort", {{{"property", "colour"}}}}}, "unsupportedSort"},
      {{{"sort", {{{"property", "size"}, {"isAscending", "yes"}}}}}, "invalidArguments"},
      {{{"sort", "size"}}, "invalidArguments"},
      {{{"position", "x"}}, "invalidArguments"},
      {{{"limit", -1}}, "invalidArguments"},
      {{{"anchor", 5}}, "invalidArguments"},
      {{{"anchor", "m999999"}}, "anchorNotFound"},
      {{{"collapseThreads", "yes"}}, "invalidArguments"},
  };
  for (const auto& [args, type] : refused)
    EXPECT_EQ(error("Email/query", args), type) << args.dump();
  // A filter nested this deep is refused with the whole request, before any method runs.
  auto c = server_.client();
  c->set_bearer_token_auth(alice_token_);
  // Built by hand because call() expects status 200.
  json body{{"using", kUsing},
            {"methodCalls", {{"Email/query", {{"accountId", alice_.id}, {"filter", deep}}, "0"}}}};
  auto r = c->Post("/jmap/api", body.dump(), "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  EXPECT_EQ(json::parse(r->body)["type"], "urn:ietf:params:jmap:error:limit");
}

// Checks how position, negative position and anchor with offset select a window, first over plain
// e-mails and then over collapsed threads.
TEST_F(SyncTest, WindowsByPositionAnchorAndCollapsedThreads) {
  std::vector<std::string> ids;  // newest first
  // Each odd message references the even one before it, so M0 and M1 form a thread, then M2 and
  // M3, giving four threads. Inserting at the front makes ids[0] the newest, M7.
  for (int i = 0; i < 8; ++i)
    ids.insert(ids.begin(), deliver(message("M" + std::to_string(i), std::to_string(i) + "@x",
                                            i % 2 ? "<" + std::to_string(i - 1) + "@x>" : "")));
  // Returns the position the server settled on along with the ids, since negative positions and
  // anchors have to be resolved to a real index.
  auto window = [&](json args) {
    json r = ok("Email/query", args);
    return std::make_pair(r["position"].get<std::int64_t>(),
                          r["ids"].get<std::vector<std::string>>());
  };
  EXPECT_EQ(window({{"position", 2}, {"limit", 2}}),
            std::make_pair(2L, std::vector{ids[2], ids[3]}));
  // A negative position counts from the end: 8 - 3 = 5.
  EXPECT_EQ(window({{"position", -3}, {"limit", 2}}),
            std::make_pair(5L, std::vector{ids[5], ids[6]}));
  // The offset is added to the anchor's index, 4 - 1 = 3, so the window begins one before the
  // anchor.
  EXPECT_EQ(window({{"anchor", ids[4]}, {"anchorOffset", -1}, {"limit", 3}}),
            std::make_pair(3L, std::vector{ids[3], ids[4], ids[5]}));
  // 1 - 5 = -4 lies before the start and is raised to 0; the window still has its full two
  // entries.
  EXPECT_EQ(window({{"anchor", ids[1]}, {"anchorOffset", -5}, {"limit", 2}}),
            std::make_pair(0L, std::vector{ids[0], ids[1]}));
  // Collapsed: one e-mail (the newest) per thread of two.
  json r = ok("Email/query",
              {{"collapseThreads", true}, {"calculateTotal", true}, {"position", 1}, {"limit", 2}});
  // The newest of each thread are ids[0], ids[2], ids[4] and ids[6]. Position 1 counts in that
  // collapsed list, not among the eight e-mails, so the window is the second and third of them.
  EXPECT_EQ(r["ids"], json({ids[2], ids[4]}));
  EXPECT_EQ(r["total"], 4);
  r = ok("Email/query", {{"filter", {{"inMailbox", role("inbox")}}},
                         {"collapseThreads", true},
                         {"calculateTotal", true}});
  EXPECT_EQ(r["total"], 4);
  EXPECT_EQ(r["ids"].size(), 4u);
}

TEST_F(SyncTest, DeepWindowsInABigFolderCutTheWholeResultExactly) {
  // 2,400 messages in groups of four that arrive in the same second, so the
  // order within a group is the id's.
  const std::int64_t now = server_.app().now();
  // Inserting through the store in one transaction avoids thousands of requests and commits, and
  // lets the test choose the arrival times.
  store().db().transaction([&] {
    for (int i = 0; i < 2400; ++i) {
      workspace::mail::NewEmail e;
      e.raw = message("Bulk " + std::to_string(i), "bulk" + std::to_string(i) + "@x");
      e.mailbox_ids = {role("inbox")};
      // Integer division gives i = 0 to 3 the same second, 4 to 7 the next, and so on over 600
      // seconds.
      e.received_at = now - 86400 + i / 4;
      store().add_email(alice_.id, e);
    }
  });
  // The whole result, read in one go without any window logic.
  auto whole = [&](bool ascending) {
    // Asks the store directly with a limit far above the folder's size, so the result does not
    // depend on the window handling under test.
    workspace::mail::EmailQuery q;
    q.in_mailbox = role("inbox");
    q.ascending = ascending;
    q.limit = 100000;
    return store().query(alice_.id, q).ids;
  };
  // Adds the same filter and sort to each window, so that successive calls differ only in the
  // window and the direction.
  auto query = [&](json args, bool ascending = false) {
    args["filter"] = {{"inMailbox", role("inbox")}};
    args["sort"] = {{{"property", "receivedAt"}, {"isAscending", ascending}}};
    args["calculateTotal"] = true;
    return ok("Email/query", args);
  };
  // Cuts the expected window and shortens it at the end: from 2390 with n = 60 gives the last ten
  // of 2400. The start must not exceed the size, which the caller ensures with std::min.
  auto slice = [](const std::vector<std::string>& all, std::size_t from, std::size_t n) {
    return json(std::vector<std::string>(
        all.begin() + static_cast<std::ptrdiff_t>(from),
        all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), from + n))));
  };
  // The second round repeats every window after one message was added, so anything the server kept
  // from the first round would show up as wrong ids or totals.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const auto all = whole(false);
    ASSERT_EQ(all.size(), 2400u + round);
    struct Case {
      json args;
      std::size_t position;
    };
    // The expected position is the resolved one. A start past the end is kept, so 5000 stays 5000
    // and 2399 + 5 gives 2404, both with no ids, whereas one before the start becomes 0. Position
    // -70 means 2330 in the first round and 2331 in the second.
    const std::vector<Case> cases = {
        {{{"position", 1200}, {"limit", 60}}, 1200},
        {{{"position", 2390}, {"limit", 60}}, 2390},
        {{{"position", 5000}, {"limit", 60}}, 5000},
        {{{"position", -70}, {"limit", 60}}, all.size() - 70},
        {{{"position", -9000}, {"limit", 3}}, 0},
        {{{"anchor", all[1801]}, {"anchorOffset", -3}, {"limit", 7}}, 1798},
        {{{"anchor", all[2399]}, {"anchorOffset", 5}, {"limit", 7}}, 2404},
        {{{"anchor", all[2]}, {"anchorOffset", -10}, {"limit", 4}}, 0},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.args.dump());
      for (int again = 0; again < 2; ++again) {  // filled, then read from what was kept
        json r = query(c.args);
        EXPECT_EQ(r["position"], c.position);
        EXPECT_EQ(r["total"], all.size());
        // The position is capped for the slice only, so that a window past the end compares with
        // an empty list.
        EXPECT_EQ(r["ids"],
                  slice(all, std::min(c.position, all.size()), c.args["limit"].get<std::size_t>()));
      }
    }
    // Ascending is the same list backwards (ties included).
    auto up = whole(true);
    // Exact reversal requires the tie-break by id to turn round with the sort. If ids kept one
    // direction, each group of four would come out in the wrong order.
    std::reverse(up.begin(), up.end());
    EXPECT_EQ(up, all);
    EXPECT_EQ(query({{"position", 1000}, {"limit", 50}}, true)["ids"],
              slice(whole(true), 1000, 50));
    // A change moves every later window: the next round must see it.
    if (round == 0) {
      // Its second is shared with messages 1200 to 1203, and 1,196 messages are newer. It
      // therefore lands at index 1196 to 1200 of the newest-first list and shifts what comes after
      // it by one.
      workspace::mail::NewEmail e;
      e.raw = message("Late", "late@x");
      e.mailbox_ids = {role("inbox")};
      e.received_at = now - 86400 + 300;  // lands deep in the list
      store().add_email(alice_.id, e);
    }
  }
  EXPECT_EQ(
      error("Email/query", {{"filter", {{"inMailbox", role("inbox")}}}, {"anchor", "m99999999"}}),
      "anchorNotFound");
  // A message moved out leaves the kept windows as well.
  const auto before = whole(false);
  // Reads the window once so that the server may keep it; the next line then moves out the very
  // message at its start.
  query({{"position", 1500}, {"limit", 10}});
  set_email(before[1500], {{"mailboxIds", {{role("archive"), true}}}});
  EXPECT_EQ(query({{"position", 1500}, {"limit", 10}})["ids"], slice(whole(false), 1500, 10));
}

// Repeats the splice check in a folder larger than one page of results, in both directions, with
// additions that tie with stored messages.
TEST_F(SyncTest, QueryChangesPlacesAdditionsDeepInABigFolder) {
  const std::int64_t now = server_.app().now();
  auto add = [&](const std::string& id, std::int64_t at) {
    workspace::mail::NewEmail e;
    e.raw = message("Msg " + id, id + "@x");
    e.mailbox_ids = {role("inbox")};
    e.received_at = at;
    return store().add_email(alice_.id, e);
  };
  store().db().transaction([&] {
    // Three messages share each second, so i = 750 to 752 arrive at offset 250, where the "mid"
    // message is later placed.
    for (int i = 0; i < 1500; ++i) add("b" + std::to_string(i), now - 86400 + i / 3);
  });
  // Both passes use the same folder. The first adds three messages and destroys one, so the second
  // starts with 1502, still more than a page; the suffix "a" or "d" keeps the new Message-IDs
  // distinct.
  for (bool ascending : {false, true}) {
    SCOPED_TRACE(ascending);
    json args{{"filter", {{"inMailbox", role("inbox")}}},
              {"sort", {{{"property", "receivedAt"}, {"isAscending", ascending}}}},
              {"limit", 1000}};
    auto read_all = [&] {
      std::vector<std::string> ids;
      // Pages until one comes back short. If the total is an exact multiple of 1000, the last page
      // is empty and ends the loop just the same.
      for (int p = 0;; p += 1000) {
        json a = args;
        a["position"] = p;
        auto page = ok("Email/query", a)["ids"].get<std::vector<std::string>>();
        ids.insert(ids.end(), page.begin(), page.end());
        if (page.size() < 1000) return ids;
      }
    };
    json before = ok("Email/query", args);
    auto ids = read_all();
    // New messages at the top, deep inside (tying with others), at the end.
    add(std::string("top") + (ascending ? "a" : "d"), now);
    add(std::string("mid") + (ascending ? "a" : "d"), now - 86400 + 250);
    add(std::string("end") + (ascending ? "a" : "d"), now - 2 * 86400);
    // A read flag affects neither this filter nor this sort, so the message must end up where it
    // was, whether or not the answer names it.
    set_email(ids[700], {{"keywords/$seen", true}});
    ok("Email/set", {{"destroy", {ids[900]}}});
    json qc = args;
    // The limit belongs to Email/query. The changes must describe the whole result, including
    // entries beyond the first page.
    qc.erase("limit");
    qc["sinceQueryState"] = before["queryState"];
    json ch = ok("Email/queryChanges", qc);
    for (const json& r : ch["removed"])
      ids.erase(std::remove(ids.begin(), ids.end(), r.get<std::string>()), ids.end());
    for (const json& a : ch["added"]) {
      auto at = a["index"].get<std::size_t>();
      ASSERT_LE(at, ids.size());
      ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(at), a["id"].get<std::string>());
    }
    // Also compares what lies past index 1000, where an addition placed by looking at the first
    // page alone would go wrong.
    EXPECT_EQ(ids, read_all());
  }
}

// With upToId a client says how far it has read, and the server may drop additions beyond that
// point. That works only if filter and sort rest on properties that cannot change; otherwise
// messages could move and the client would need every addition.
TEST_F(SyncTest, QueryChangesLeavesOutAdditionsPastUpToIdWhenNothingCanMove) {
  for (int i = 0; i < 6; ++i)
    deliver(message("Up " + std::to_string(i), "up" + std::to_string(i) + "@x"));
  const json by_date = {{{"property", "receivedAt"}, {"isAscending", false}}};
  struct Case {
    json filter;
    bool honoured;  // folders and keywords change, so upToId is ignored there
  };
  const std::vector<Case> cases = {{{{"minSize", 1}}, true},
                                   {json(nullptr), true},
                                   {{{"inMailbox", role("inbox")}}, false},
                                   {{{"notKeyword", "$flagged"}}, false}};
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter.dump());
    json args{{"sort", by_date}};
    if (!c.filter.is_null()) args["filter"] = c.filter;
    json before = ok("Email/query", args);
    auto ids = before["ids"].get<std::vector<std::string>>();
    ++round;
    workspace::mail::NewEmail top, deep;
    top.raw = message("Top", "top" + std::to_string(round) + "@x");
    top.mailbox_ids = {role("inbox")};
    // Adding the round keeps each new message ahead of those from earlier rounds, so it comes
    // first in the list.
    top.received_at = server_.app().now() + round;
    // Copies the folder and the time; the raw message and the time are then replaced for the deep
    // one.
    deep = top;
    deep.raw = message("Deep", "deep" + std::to_string(round) + "@x");
    deep.received_at = 1000000000;  // older than everything: the last place
    std::string top_id = store().add_email(alice_.id, top);
    std::string deep_id = store().add_email(alice_.id, deep);
    json qc = args;
    qc["sinceQueryState"] = before["queryState"];
    // The third entry of the old result: the top message comes before it and the deep one after,
    // so only the deep one may be left out.
    qc["upToId"] = ids[2];
    json added = ok("Email/queryChanges", qc)["added"];
    std::vector<std::string> got;
    for (const json& a : added) got.push_back(a["id"]);
    if (c.honoured)
      EXPECT_EQ(got, std::vector<std::string>{top_id});
    else
      EXPECT_EQ(got, (std::vector<std::string>{top_id, deep_id}));
  }
}

// Reads changes one at a time. An object created after the starting state but changed again later
// can fall on a page whose own start is after its creation, and the client must still hear of it
// as created.
TEST_F(SyncTest, ChangesPagesReportObjectsCreatedBeforeABoundaryAndChangedAfterAsCreated) {
  std::string seed = deliver(message("Seed", "seed@x"));
  auto since = ok("Email/get", {{"ids", json::array()}})["state"].get<std::string>();
  std::string x = deliver(message("X", "x@x"));
  std::string y = deliver(message("Y", "y@x"));
  set_email(x, {{"keywords/$flagged", true}});  // X now changed after Y
  set_email(seed, {{"keywords/$flagged", true}});
  std::set<std::string> created, updated;
  std::string state = since;
  // In order of last change the pages are Y, then X, then the seed. When X comes up, the page
  // state is already past its creation, so the server has to remember where the whole walk began
  // to tell it from an update.
  for (int page = 0; page < 10; ++page) {
    auto ch = ok("Email/changes", {{"sinceState", state}, {"maxChanges", 1}});
    for (const json& id : ch["created"]) created.insert(id);
    for (const json& id : ch["updated"]) updated.insert(id);
    state = ch["newState"];
    if (!ch["hasMoreChanges"].get<bool>()) break;
  }
  // The seed existed before the walk started, so it belongs in updated only, and X must not appear
  // there as well.
  EXPECT_EQ(created, (std::set<std::string>{x, y}));
  EXPECT_EQ(updated, (std::set<std::string>{seed}));
  // The last page's state is the plain current one.
  EXPECT_EQ(state, ok("Email/get", {{"ids", json::array()}})["state"]);
  // A page state with an origin after its position is not one the server gave.
  EXPECT_EQ(error("Email/changes", {{"sinceState", "1p5"}}), "cannotCalculateChanges");
}

TEST_F(SyncTest, TombstonesAgeByTheServerClockNotTheWallClock) {
  // The server's clock far behind the machine's: a tombstone stamped with the
  // wall clock would never grow old.
  server_.clock().advance(-5 * 365 * 24 * 3600LL);
  // The first tokens were issued at the old time, so new ones are needed after each jump of the
  // clock, here and further down.
  issue_tokens();
  std::string a = deliver(message("Old", "old@x"));
  auto since = ok("Email/get", {{"ids", json::array()}})["state"].get<std::string>();
  ok("Email/set", {{"destroy", {a}}});
  // First shows that the deletion is still remembered, so the refusal at the end can only come
  // from the passing of server time.
  EXPECT_EQ(ok("Email/changes", {{"sinceState", since}})["destroyed"], json({a}));
  server_.clock().advance(workspace::mail::kTombstoneMaxAgeSeconds + 3600);
  issue_tokens();
  EXPECT_EQ(error("Email/changes", {{"sinceState", since}}), "cannotCalculateChanges");
}

// Word search must find only the account's own mail, both in normal use and after converting a
// database that kept all accounts in one table.
TEST_F(SyncTest, SearchStaysInTheAccountAndSurvivesTheOlderSharedIndex) {
  std::string mine = deliver(
      message("Quarterly budget", "q@x", "", "ann@outside.example", "The budget for the quarter."));
  auto& app = server_.app();
  ASSERT_TRUE(workspace::delivery::deliver_local(
      app, "ann@outside.example", "bob@corp.test",
      message("Budget too", "b@x", "", "ann@outside.example", "Another budget.")));
  auto search = [&] { return ok("Email/query", {{"filter", {{"text", "budget"}}}})["ids"]; };
  EXPECT_EQ(search(), json({mine}));
  // Bob's account also holds a message with this word, so one hit on each side shows that neither
  // search counts the other's mail.
  EXPECT_EQ(ok("Email/query", {{"accountId", bob_.id}, {"filter", {{"body", "budget"}}}},
               &bob_token_)["ids"]
                .size(),
            1u);

  // An older database keeps every account's words in one table with an
  // account column; opening it moves them to each account's own table.
  auto& db = store().db();
  db.execute(
      "CREATE VIRTUAL TABLE email_text USING fts5(account, subject, addresses, body, "
      "tokenize = 'unicode61 remove_diacritics 2')");
  // Rebuilds the older layout from live data: copies each account's rows into the shared table,
  // then drops the account's own table so that the conversion has to create it again.
  for (const auto* user : {&alice_, &bob_}) {
    std::string hex;
    // The table name ends in the account id's bytes in upper-case hex, so "a" becomes 61. Reading
    // them as unsigned char keeps the shift from giving a negative index for bytes above 127.
    for (unsigned char c : user->id) {
      static const char* digits = "0123456789ABCDEF";
      hex += digits[c >> 4];
      hex += digits[c & 15];
    }
    // The rowid is carried over because it ties the indexed text to its e-mail; with new numbers a
    // search would find the wrong messages. The account column holds the same "acct" and hex text
    // that ends the table name.
    db.execute(
        "INSERT INTO email_text(rowid, account, subject, addresses, body) SELECT rowid, "
        "'acct" +
        hex + "', subject, addresses, body FROM email_text_acct" + hex);
    db.execute("DROP TABLE email_text_acct" + hex);
  }
  store().split_search_index();
  // The shared table must be gone after the conversion, not just emptied.
  EXPECT_FALSE(db.query_one("SELECT 1 FROM sqlite_master WHERE name = 'email_text'"));
  EXPECT_EQ(search(), json({mine}));
  // Searching a single column shows that the columns kept their meaning, which the search over all
  // text would not reveal.
  EXPECT_EQ(ok("Email/query", {{"filter", {{"subject", "quarterly"}}}})["ids"], json({mine}));
}

// Bob may see one of alice's folders. What he is told has to follow that view: mail entering the
// folder is created for him, mail leaving it is destroyed, and other mail is not mentioned. These
// calls name no account, so ok() fills in alice's.
TEST_F(SyncTest, DelegateChangesNeverRevealMailOutsideTheGrantedFolder) {
  std::string shared = deliver(message("Shared", "s@x"));
  std::string hidden = deliver(message("Hidden", "h@x"));
  set_email(shared, {{"mailboxIds", {{role("archive"), true}}}});
  store().set_share({alice_.id, bob_.id, false, "none", {role("archive")}});
  auto since = ok("Email/get", {{"ids", json::array()}}, &bob_token_)["state"];
  auto threads_since = ok("Thread/get", {{"ids", json::array()}}, &bob_token_)["state"];

  // A change inside the grant, one outside, then the shared one leaves the grant.
  std::string fresh_one = deliver(message("Newcomer", "n@x"));
  set_email(fresh_one, {{"mailboxIds", {{role("archive"), true}}}});
  set_email(hidden, {{"keywords/$flagged", true}});
  auto ch = ok("Email/changes", {{"sinceState", since}}, &bob_token_);
  // The newcomer reached the inbox first and was then moved, yet for bob it begins to exist when
  // it enters the archive. The flag set on the hidden message must leave no trace, not even as an
  // update.
  EXPECT_EQ(ch["created"], json({fresh_one}));
  EXPECT_TRUE(ch["updated"].empty() && ch["destroyed"].empty()) << ch.dump();
  set_email(shared, {{"mailboxIds", {{role("inbox"), true}}}});
  ch = ok("Email/changes", {{"sinceState", since}}, &bob_token_);
  // The message still exists for alice, but bob can no longer read it, so he has to be told to
  // drop it.
  EXPECT_EQ(ch["destroyed"], json({shared}));
  EXPECT_EQ(ch["created"], json({fresh_one}));
  std::string all = ch.dump();
  // Quoted: a bare id such as "m2" may occur inside the random account id.
  EXPECT_EQ(all.find("\"" + hidden + "\""), std::string::npos);
  auto tch = ok("Thread/changes", {{"sinceState", threads_since}}, &bob_token_);
  // Each message is a thread of its own, so bob loses the thread of the shared message and gains
  // that of the newcomer.
  EXPECT_EQ(tch["destroyed"].size(), 1u);
  EXPECT_EQ(tch["created"].size(), 1u);
  // Mailbox/changes only names the granted folder; queries only its mail.
  auto q = ok("Email/query", {}, &bob_token_);
  EXPECT_EQ(q["ids"], json({fresh_one}));

  // Another account's changes never show: bob's own mailbox stays quiet.
  auto bob_since = ok("Email/get", {{"accountId", bob_.id}, {"ids", json::array()}}, &bob_token_);
  deliver(message("More", "more@x"));
  auto own = ok("Email/changes", {{"accountId", bob_.id}, {"sinceState", bob_since["state"]}},
                &bob_token_);
  EXPECT_TRUE(own["created"].empty() && own["updated"].empty() && own["destroyed"].empty());
  // The state itself must stay equal too. If it moved with alice's mail, bob's client would poll
  // for nothing and could tell that she had received something.
  EXPECT_EQ(own["newState"], bob_since["state"]);
  // A state handed out under another grant is not taken.
  store().set_share({alice_.id, bob_.id, false, "none", {role("archive"), role("inbox")}});
  // With the inbox added, mail that has long been there becomes visible without having changed.
  // Changes counted from the old state would miss it, so the client has to read everything again.
  EXPECT_EQ(error("Email/changes", {{"sinceState", since}}, &bob_token_), "cannotCalculateChanges");
}

// The session state tells clients when to fetch the session again. It is available from the
// session resource and in every API answer, and the two must agree.
TEST_F(SyncTest, SessionStateMovesWithTheSessionNotWithMail) {
  auto session_state = [&] {
    auto c = server_.client();
    c->set_bearer_token_auth(bob_token_);
    auto r = c->Get("/.well-known/jmap");
    EXPECT_TRUE(r && r->status == 200);
    return r ? json::parse(r->body)["state"].get<std::string>() : std::string();
  };
  // Uses a request that returns no objects, since only the sessionState beside the method
  // responses is of interest.
  auto api_state = [&] {
    return call(bob_token_, {{"Mailbox/get",
                              {{"accountId", bob_.id}, {"ids", json::array()}},
                              "0"}})["sessionState"]
        .get<std::string>();
  };
  std::string before = session_state();
  EXPECT_EQ(api_state(), before);
  deliver(message("Mail moves no session", "quiet@x"));
  auto& app = server_.app();
  // Bob's own mail is tried as well, because alice's alone would not show that mail in his account
  // leaves his session unchanged.
  EXPECT_TRUE(workspace::delivery::deliver_local(app, "ann@outside.example", "bob@corp.test",
                                                 message("For bob", "bob1@x")));
  EXPECT_EQ(session_state(), before);
  EXPECT_EQ(api_state(), before);
  // A new shared account is a new session.
  store().set_share({alice_.id, bob_.id, false, "none", {}});
  std::string after = session_state();
  EXPECT_NE(after, before);
  EXPECT_EQ(api_state(), after);
  // So is a new address, and the administrator flag, seen by the next API
  // answer even without a session read in between.
  app.users().add_alias(bob_.id, "robert@corp.test");
  std::string aliased = api_state();
  EXPECT_NE(aliased, after);
  EXPECT_EQ(session_state(), aliased);
  app.users().set_admin(bob_.id, true);
  std::string admin = api_state();
  EXPECT_NE(admin, aliased);
  EXPECT_EQ(session_state(), admin);
  app.users().remove_alias("robert@corp.test");
  // Removing the address must change the state too. The administrator flag stays set, so the alias
  // is the only difference.
  EXPECT_NE(api_state(), admin);
  EXPECT_EQ(api_state(), session_state());
}

// Separates states the server cannot use from arguments of the wrong kind. Odd strings, a negative
// number and one far ahead are well-typed but unknown, so the client is told to start over; a
// number in place of a string is a plain argument error.
TEST_F(SyncTest, ForgottenStatesAnswerCannotCalculateChanges) {
  std::string a = deliver(message("First", "a@x"));
  auto since = ok("Email/get", {{"ids", json::array()}})["state"].get<std::string>();
  for (const std::string bad : {"", "x", "-1", "99999999"})
    EXPECT_EQ(error("Email/changes", {{"sinceState", bad}}), "cannotCalculateChanges") << bad;
  EXPECT_EQ(error("Email/changes", {{"sinceState", 5}}), "invalidArguments");
  EXPECT_EQ(error("Email/changes", {{"sinceState", since}, {"maxChanges", 0}}), "invalidArguments");
  // The destroyed message is what makes the old state depend on a tombstone; the next check shows
  // that it is still reported while young.
  ok("Email/set", {{"destroy", {a}}});
  auto ch = ok("Email/changes", {{"sinceState", since}});
  EXPECT_EQ(ch["destroyed"], json({a}));

  // Past the tombstones' age the old state is forgotten; a newer one still works.
  server_.clock().advance(workspace::mail::kTombstoneMaxAgeSeconds + 3600);
  issue_tokens();
  // Taken after the clock has moved, so it does not depend on the expired tombstone and must keep
  // working when the older state no longer does.
  auto recent = ok("Email/get", {{"ids", json::array()}})["state"];
  EXPECT_EQ(error("Email/changes", {{"sinceState", since}}), "cannotCalculateChanges");
  EXPECT_EQ(error("Email/queryChanges", {{"sinceQueryState", since}}), "cannotCalculateChanges");
  deliver(message("Second", "b@x"));
  EXPECT_EQ(ok("Email/changes", {{"sinceState", recent}})["created"].size(), 1u);
}

}  // namespace

namespace {

// One input covers several rules: style and script contents vanish along with their tags, entities
// are decoded, inline tags add no space, a line break tag becomes a newline, and elements left
// open at the end still give their text.
TEST(HtmlText, ReadsTheTextAndSkipsMarkupStylesAndScripts) {
  std::string text = workspace::mime::html_to_text(
      "<html><head><title>T</title><style>p{color:red}</style></head><body><p>Caf&eacute; "
      "&amp; <b>tea</b></p><script>alert(1)</script><div>next<br>line</div><p>unclosed <i>x");
  EXPECT_EQ(text.find("color"), std::string::npos) << text;
  EXPECT_EQ(text.find("alert"), std::string::npos) << text;
  EXPECT_EQ(text.find('<'), std::string::npos) << text;
  EXPECT_NE(text.find("Café & tea"), std::string::npos) << text;
  EXPECT_NE(text.find("next\nline"), std::string::npos) << text;
  EXPECT_NE(text.find("unclosed x"), std::string::npos) << text;
}

TEST(HtmlText, AMegabyteOfStyleBlocksConvertsInLinearTime) {
  // Thousands of <style> blocks once made the old converter search to the end
  // of the body for each: minutes for a message like this.
  std::string html;
  // Repeats a short block until the input reaches one mebibyte, so there is a closing tag to look
  // for thousands of times.
  while (html.size() < 1024 * 1024)
    html += "<style>.a{color:blue}</style><p>para <b>bold</b> text</p>\n";
  // A steady clock is not affected by adjustments of the system time during the run.
  auto start = std::chrono::steady_clock::now();
  std::string text = workspace::mime::html_to_text(html);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 5.0);  // generous: well under a second on these machines
  // Checks the result as well as the time, so a converter that is fast because it gives up early
  // would still fail.
  EXPECT_EQ(text.find("color"), std::string::npos);
  EXPECT_NE(text.find("para bold text"), std::string::npos);
}

}  // namespace
