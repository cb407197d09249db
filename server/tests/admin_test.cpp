// The administration endpoints over real HTTP: who may call them, what each
// changes (and leaves alone when it refuses), the mail an alias or a list
// receives, what a deleted account leaves behind, and the audit log.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "delivery/outgoing.h"
#include "mail/service.h"
#include "oauth/tokens.h"
#include "test_server.h"
#include "util/crypto.h"

namespace workspace::testing {
namespace {

using Json = nlohmann::json;

// SetUp gives the users it creates this one password. Tests compare against it after refused
// resets, so a call that should have changed nothing can be told from one that did.
constexpr const char* kPassword = "correct horse";

// The outcome of one HTTP call as the tests see it. A status of 0 means that no response came back
// at all, so any expectation of a real status fails there; a body that is not JSON is held as
// nlohmann's discarded value, for which is_object() is false.
struct Reply {
  int status = 0;
  Json body;
  // The reason the server gives for a refusal, or an empty string for any other shape of body. The
  // order of the checks matters: on a const Json, operator[] with a missing key is undefined, so
  // contains() has to come first. Tests can then simply ask that the result is not empty.
  std::string detail() const {
    return body.is_object() && body.contains("detail") && body["detail"].is_string()
               ? body["detail"].get<std::string>()
               : "";
  }
};

// gtest builds a new fixture object for each test, so every test starts with its own server and
// its own users. Carol administers the tenant of corp.test, where Alice and Bob are ordinary
// users; Olga administers a second tenant that holds Eve. The second tenant is there to show that
// an administrator's reach ends at the tenant.
class Admin : public ::testing::Test {
 protected:
  // The accounts are made through the application objects and not over HTTP, so no audit entries
  // come from here. The paging test relies on that when it expects exactly the five entries it
  // caused itself.
  void SetUp() override {
    carol_ = s_.add_user("carol", kPassword, true);
    alice_ = s_.add_user("alice", kPassword);
    bob_ = s_.add_user("bob", kPassword);
    auto& users = s_.app().users();
    // The tenant comes first because the domain and both users below are stored under its id.
    other_tenant_ = users.create_tenant("Other").id;
    users.add_domain({"other.test", other_tenant_, true, false, ""});
    olga_ = s_.app().create_user(other_tenant_, "olga@other.test", "", kPassword, true);
    eve_ = s_.app().create_user(other_tenant_, "eve@other.test", "", kPassword, false);
    // Gives the other tenant an alias, so that Olga's user list has one to show and Carol has a
    // real address that she must fail to remove.
    users.add_alias(eve_.id, "evie@other.test");
  }

  // Issues tokens straight from the token code, without a password or a sign-in request, and
  // returns the access token alone. Each call starts a new token family. Tests about the sessions
  // themselves use sign_in instead, as they need the refresh token too.
  std::string token(const User& u) {
    return oauth::issue_new_family(s_.app(), u, "web", "openid email profile", "", s_.base())
        .access_token;
  }

  // Sends one request and never throws on a bad answer: a failed connection gives a default Reply
  // and a body that is not JSON gives a discarded value. An empty `tok` leaves the Authorization
  // header out, which is how the 401 cases are made. A method other than GET, DELETE or PUT goes
  // out as POST, and a body given with GET or DELETE is not sent.
  Reply call(const std::string& tok, const std::string& method, const std::string& path,
             const Json& body = nullptr) {
    auto c = s_.client();
    httplib::Headers headers;
    if (!tok.empty()) headers.emplace("Authorization", "Bearer " + tok);
    // A null Json would dump as the four letters "null", which is a valid JSON document; no body
    // has to be empty text instead.
    std::string text = body.is_null() ? "" : body.dump();
    httplib::Result r = method == "GET"      ? c->Get(path, headers)
                        : method == "DELETE" ? c->Delete(path, headers)
                        : method == "PUT"    ? c->Put(path, headers, text, "application/json")
                                             : c->Post(path, headers, text, "application/json");
    if (!r) return {};
    // The last argument turns parse exceptions off, so an HTML or empty answer ends in a failed
    // expectation and not in an exception.
    return {r->status, Json::parse(r->body, nullptr, false)};
  }
  // Carol's token is issued at the first call and kept for the rest of the test. A change to her
  // rights therefore shows on a token that was issued before it.
  Reply as_carol(const std::string& method, const std::string& path, const Json& body = nullptr) {
    if (carol_token_.empty()) carol_token_ = token(carol_);
    return call(carol_token_, method, path, body);
  }

  // One JMAP call; its response arguments.
  Json jmap(const std::string& tok, const std::string& method, const Json& args) {
    // The request holds a single method call. Its inner list has three elements, name, arguments
    // and call id, so nlohmann keeps it an array; lists made only of pairs that begin with a
    // string would become an object.
    Json request{{"using",
                  {"urn:ietf:params:jmap:core", "urn:ietf:params:jmap:mail",
                   "urn:ietf:params:jmap:submission", "urn:ietf:params:jmap:contacts"}},
                 {"methodCalls", {{method, args, "c0"}}}};
    Reply r = call(tok, "POST", "/jmap/api", request);
    EXPECT_EQ(r.status, 200) << r.body.dump();
    // Without responses the caller gets a null value. Reading a member of it gives null again and
    // looping over it does nothing, so the caller's own expectations fail and the test does not
    // crash.
    if (!r.body.is_object() || !r.body.contains("methodResponses")) return Json();
    // A JMAP response is a triple of name, arguments and call id, so [0][1] is the arguments of
    // the one call made.
    return r.body["methodResponses"][0][1];
  }

  mail::MailStore& store() { return mail::service(s_.app()).store(); }

  // A small complete message with CRLF line ends. The random Message-ID makes two messages with
  // equal addresses and subject still differ, so neither can pass for a copy of the other.
  static std::string message(const std::string& from, const std::string& to,
                             const std::string& subject) {
    return "From: " + from + "\r\nTo: " + to + "\r\nSubject: " + subject + "\r\nMessage-ID: <" +
           crypto::random_id(12) +
           "@example.org>\r\nContent-Type: text/plain; charset=utf-8\r\n"
           "\r\nHello.\r\n";
  }

  // The raw messages in the user's Inbox.
  std::vector<std::string> inbox(const User& u) {
    // Reads the store directly and not over JMAP, so the result is the stored bytes, including
    // headers added on delivery. The user must have an Inbox, as the role lookup is dereferenced
    // unchecked.
    mail::EmailQuery q;
    q.in_mailbox = *store().mailbox_by_role(u.id, "inbox");
    std::vector<std::string> raws;
    for (const auto& id : store().query(u.id, q).ids) raws.push_back(*store().raw(id));
    return raws;
  }

  Json users_listed() { return as_carol("GET", "/admin/users").body["users"]; }
  // Looks the user up through the HTTP list and returns a null Json when the address is not in it,
  // which the deletion test checks for. The comparison is exact, so `email` has to be given in
  // lower case, as the server lists it.
  Json listed_user(const std::string& email) {
    for (const Json& u : users_listed())
      if (u["email"] == email) return u;
    return nullptr;
  }
  Json groups_listed() { return as_carol("GET", "/admin/groups").body["groups"]; }
  // The actions in the order the server lists them, newest first, up to 200 entries. Reading the
  // log adds nothing to it, so this can be called in the middle of a test without disturbing what
  // it measures.
  std::vector<std::string> audit_actions() {
    std::vector<std::string> out;
    // The entries are copied into a named value on purpose. body["entries"] is a reference into
    // the temporary Reply, which, before C++23, would be destroyed before the first turn of a
    // range-for written directly over it.
    const Json entries = as_carol("GET", "/admin/audit?limit=200").body["entries"];
    for (const Json& e : entries) out.push_back(e["action"].get<std::string>());
    return out;
  }
  // Creates the group as Carol and returns its id. This is a logged action, with the group's name
  // as the target, so tests that compare the audit log have to count it.
  std::string create_group(const std::string& name) {
    Reply r = as_carol("POST", "/admin/groups", {{"name", name}});
    EXPECT_EQ(r.status, 201) << r.body.dump();
    return r.body.value("id", "");
  }

  TestServer s_;
  User carol_, alice_, bob_, olga_, eve_;
  std::string other_tenant_;
  // Empty until as_carol() first needs it. A test that posts without as_carol() has to make sure
  // it is filled.
  std::string carol_token_;
};

// Every endpoint: without a token 401, for a user who is no administrator 403
// with a reason, for the administrator of another tenant 404 on anything of
// this tenant (as if it did not exist), and nothing changes on the way.
TEST_F(Admin, OnlyAnAdministratorOfTheTenantReachesItsUsersGroupsAndDelegation) {
  // The alias, Bob's membership and the grant to Bob exist so that the three remove calls in the
  // table below have something to remove. Without them the administrator's run would get 404 where
  // it expects 200.
  s_.app().users().add_alias(alice_.id, "ali@corp.test");
  std::string group = create_group("Team");
  ASSERT_EQ(
      as_carol("POST", "/admin/groups/members", {{"groupId", group}, {"userId", bob_.id}}).status,
      200);
  ASSERT_EQ(as_carol("POST", "/admin/delegates",
                     {{"ownerId", alice_.id},
                      {"delegateId", bob_.id},
                      {"canWrite", false},
                      {"sendMode", "none"},
                      {"folders", Json::array()}})
                .status,
            200);

  struct Case {
    std::string method, path;
    Json body;
    int from_other_admin;  // the other tenant's administrator
    int from_admin;        // this tenant's administrator
    const char* audit;     // the entry the administrator's call writes, or nothing
  };
  const std::string pw = "new password";
  // The order of the rows matters, since Carol's run executes them one after another on the same
  // data. Bob leaves the group before the group is deleted, and his own account goes last because
  // earlier rows still name him. For Olga, reads without an id give 200 with her own tenant's
  // data, a foreign id gives 404, and the two 400 rows are those where she tries to create or set
  // a corp.test address.
  const Case cases[] = {
      {"GET", "/admin/users", nullptr, 200, 200, nullptr},
      {"POST",
       "/admin/users",
       {{"email", "new@corp.test"}, {"password", pw}},
       400,
       201,
       "user.create"},
      {"POST",
       "/admin/users/password",
       {{"userId", alice_.id}, {"password", pw}},
       404,
       200,
       "user.password"},
      {"POST",
       "/admin/users/admin",
       {{"userId", alice_.id}, {"isAdmin", true}},
       404,
       200,
       "user.admin"},
      {"POST",
       "/admin/users/alias",
       {{"userId", alice_.id}, {"address", "al@corp.test"}},
       404,
       200,
       "alias.add"},
      {"POST",
       "/admin/users/alias/remove",
       {{"address", "ali@corp.test"}},
       404,
       200,
       "alias.remove"},
      {"GET", "/admin/users/" + alice_.id + "/mailboxes", nullptr, 404, 200, nullptr},
      {"GET", "/admin/groups", nullptr, 200, 200, nullptr},
      {"POST",
       "/admin/groups/name",
       {{"groupId", group}, {"name", "Crew"}},
       404,
       200,
       "group.rename"},
      {"POST",
       "/admin/groups/address",
       {{"groupId", group}, {"address", "crew@corp.test"}},
       400,
       200,
       "group.address"},
      {"POST",
       "/admin/groups/members",
       {{"groupId", group}, {"userId", alice_.id}},
       404,
       200,
       "group.member.add"},
      {"POST",
       "/admin/groups/members/remove",
       {{"groupId", group}, {"userId", bob_.id}},
       404,
       200,
       "group.member.remove"},
      {"GET", "/admin/delegates/" + alice_.id, nullptr, 404, 200, nullptr},
      {"POST",
       "/admin/delegates",
       {{"ownerId", alice_.id},
        {"delegateId", bob_.id},
        {"canWrite", true},
        {"sendMode", "as"},
        {"folders", Json::array()}},
       404,
       200,
       "delegate.grant"},
      {"POST",
       "/admin/delegates/remove",
       {{"ownerId", alice_.id}, {"delegateId", bob_.id}},
       404,
       200,
       "delegate.remove"},
      {"GET", "/admin/audit", nullptr, 200, 200, nullptr},
      {"DELETE", "/admin/groups/" + group, nullptr, 404, 200, "group.delete"},
      {"DELETE", "/admin/users/" + bob_.id, nullptr, 404, 200, "user.delete"},
  };

  // Gathers the four lists into one array to compare in a single step. The audit log is part of
  // it, so a refused call that left an entry would show up as a difference. This works only
  // because the reads themselves write no entry.
  auto snapshot = [&] {
    return Json{as_carol("GET", "/admin/users").body, as_carol("GET", "/admin/groups").body,
                as_carol("GET", "/admin/delegates/" + alice_.id).body,
                as_carol("GET", "/admin/audit").body};
  };
  const Json before = snapshot();
  const std::string bob_token = token(bob_), olga_token = token(olga_);
  // All refusals run before Carol's successful calls. If the two loops were one, a user or group
  // deleted by Carol could be the cause of a later 404, and the final comparison with `before`
  // would be impossible.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    EXPECT_EQ(call("", c.method, c.path, c.body).status, 401);
    Reply denied = call(bob_token, c.method, c.path, c.body);
    EXPECT_EQ(denied.status, 403);
    EXPECT_FALSE(denied.detail().empty());
    Reply outsider = call(olga_token, c.method, c.path, c.body);
    EXPECT_EQ(outsider.status, c.from_other_admin) << outsider.body.dump();
    // Olga's own lists come back with 200 and carry no reason, so a detail is asked for only where
    // her call was refused.
    if (outsider.status >= 400) {
      EXPECT_FALSE(outsider.detail().empty());
    }
  }
  // The other administrator's lists hold their own tenant only.
  std::map<std::string, Json> theirs;
  // A copy, for the same reason as in audit_actions(): the Reply it comes from is a temporary.
  const Json their_users = call(olga_token, "GET", "/admin/users").body["users"];
  for (const Json& u : their_users) theirs[u["email"].get<std::string>()] = u["aliases"];
  EXPECT_EQ(theirs,
            (std::map<std::string, Json>{{"eve@other.test", Json::array({"evie@other.test"})},
                                         {"olga@other.test", Json::array()}}));
  EXPECT_EQ(call(olga_token, "GET", "/admin/groups").body["groups"], Json::array());
  EXPECT_EQ(snapshot(), before);
  // The lists do not show passwords, so the snapshot could not reveal a reset that went through
  // despite its refusal. The old password is tried separately.
  EXPECT_TRUE(s_.app().users().check_password(alice_.id, kPassword));

  // The administrator's calls all succeed with a JSON object, each action
  // with one audit entry of its own, newest first.
  std::vector<std::string> written;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    Reply ok = as_carol(c.method, c.path, c.body);
    EXPECT_EQ(ok.status, c.from_admin) << ok.body.dump();
    EXPECT_TRUE(ok.body.is_object());
    // Inserted at the front to match the newest-first log: after user.create and then
    // user.password, `written` holds user.password, user.create. Rows without an audit name add
    // nothing, which also checks that reads are not logged.
    if (c.audit) written.insert(written.begin(), c.audit);
  }
  std::vector<std::string> logged = audit_actions();
  // The log is longer than `written`, because the three setup calls were logged as well: 13
  // entries from the table and 3 older ones at the end, 16 in all. The size is checked first so
  // that resize() can only cut the tail and never pad a short log with empty strings.
  ASSERT_GE(logged.size(), written.size());
  logged.resize(written.size());
  EXPECT_EQ(logged, written);
}

TEST_F(Admin, AUsersFoldersCarryTheirRolesForTheConsoleToName) {
  Json boxes = as_carol("GET", "/admin/users/" + bob_.id + "/mailboxes").body["mailboxes"];
  ASSERT_TRUE(boxes.is_array());
  std::map<std::string, Json> roles;
  // A folder missing from the reply leaves its name out of the map. The lookups below then create
  // a null entry, which differs from the expected role, so the test fails plainly without
  // throwing.
  for (const Json& box : boxes) roles[box["name"].get<std::string>()] = box["role"];
  EXPECT_EQ(roles["Inbox"], "inbox");
  EXPECT_EQ(roles["Sent"], "sent");
  EXPECT_EQ(roles["Trash"], "trash");
}

TEST_F(Admin, EveryActionIsLoggedWithItsAdministratorTargetAndTimeAndPagesBackwards) {
  ASSERT_EQ(
      as_carol("POST", "/admin/users/alias", {{"userId", bob_.id}, {"address", "rob@corp.test"}})
          .status,
      200);
  // Entry 0 is the newest. For an added alias the target is the new address and the detail is the
  // main address of the user who got it.
  Json entry = as_carol("GET", "/admin/audit").body["entries"][0];
  EXPECT_EQ(entry["action"], "alias.add");
  EXPECT_EQ(entry["target"], "rob@corp.test");
  EXPECT_EQ(entry["actor"], "carol@corp.test");
  EXPECT_EQ(entry["detail"], "bob@corp.test");
  auto at = mail::parse_utc_date(entry["at"].get<std::string>());
  ASSERT_TRUE(at);
  // Compared with the application's own clock, with five seconds of room for a slow run.
  EXPECT_LE(std::abs(*at - s_.app().now()), 5);
  // Formatting the parsed time again has to give the same text, so the stored form must be exactly
  // the one utc_date writes, not just something the parser accepts.
  EXPECT_EQ(entry["at"], mail::utc_date(*at));
  EXPECT_TRUE(entry["id"].is_string());

  // Pages of two, newest first, until no cursor is left; no entry twice.
  for (int i = 0; i < 4; ++i) create_group("G" + std::to_string(i));
  std::vector<std::string> seen;
  std::string path = "/admin/audit?limit=2";
  // Five entries at two a page take three pages: G3 and G2, then G1 and G0, then the alias. The
  // bound of ten ends the test if a faulty cursor keeps leading back to the same page.
  for (int pages = 0; pages < 10; ++pages) {
    Json page = as_carol("GET", path).body;
    ASSERT_LE(page["entries"].size(), 2u);
    for (const Json& e : page["entries"]) seen.push_back(e["target"].get<std::string>());
    // The check has to stand before the next line, which reads the cursor as text and would throw
    // on null.
    if (page["nextCursor"].is_null()) break;
    path = "/admin/audit?limit=2&before=" + page["nextCursor"].get<std::string>();
  }
  // Comparing the whole sequence catches an entry that is skipped or repeated at a page border as
  // well as a wrong order.
  EXPECT_EQ(seen, (std::vector<std::string>{"G3", "G2", "G1", "G0", "rob@corp.test"}));

  // A limit must be a whole positive number from its first to its last character: "1e3" is refused
  // and not read as 1. An empty `before` is an error too and does not mean the first page.
  for (const char* bad : {"?limit=0", "?limit=x", "?before=-3", "?before=", "?limit=1e3"})
    EXPECT_EQ(as_carol("GET", std::string("/admin/audit") + bad).status, 400) << bad;
  // Entries cannot be changed, even from inside.
  EXPECT_THROW(s_.app().db().execute("UPDATE admin_audit SET actor = 'x'"), DbError);
}

TEST_F(Admin, ACreatedUserSignsInAtOnceWithTheStandardFoldersAndAddressesAreNeverShared) {
  s_.app().users().add_alias(alice_.id, "ali@corp.test");
  std::string group = create_group("Team");
  ASSERT_EQ(
      as_carol("POST", "/admin/groups/address", {{"groupId", group}, {"address", "team@corp.test"}})
          .status,
      200);
  struct Case {
    const char* name;
    Json body;
    int status;
  };
  const Case refused[] = {
      {"a user's address", {{"email", " Alice@CORP.test "}, {"password", "12345678"}}, 409},
      {"an alias", {{"email", "ali@corp.test"}, {"password", "12345678"}}, 409},
      {"a list address", {{"email", "team@corp.test"}, {"password", "12345678"}}, 409},
      {"another tenant's user", {{"email", "eve@other.test"}, {"password", "12345678"}}, 400},
      {"a domain nobody has", {{"email", "dora@nowhere.test"}, {"password", "12345678"}}, 400},
      {"no domain", {{"email", "dora"}, {"password", "12345678"}}, 400},
      {"odd characters", {{"email", "do ra@corp.test"}, {"password", "12345678"}}, 400},
      {"seven characters", {{"email", "dora@corp.test"}, {"password", "1234567"}}, 400},
      {"no password", {{"email", "dora@corp.test"}}, 400},
      {"password not text", {{"email", "dora@corp.test"}, {"password", 12345678}}, 400},
      {"email not text",
       {{"email", Json::array({"dora@corp.test"})}, {"password", "12345678"}},
       400},
      {"huge address",
       {{"email", std::string(300, 'a') + "@corp.test"}, {"password", "12345678"}},
       400},
  };
  const Json users_before = users_listed();
  for (const Case& c : refused) {
    Reply r = as_carol("POST", "/admin/users", c.body);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_FALSE(r.detail().empty()) << c.name;
  }
  EXPECT_EQ(users_listed(), users_before);

  // Eight characters (here eight letters of two bytes each) are enough.
  Reply made =
      as_carol("POST", "/admin/users", {{"email", " Dora@corp.test "}, {"password", "éééééééé"}});
  ASSERT_EQ(made.status, 201) << made.body.dump();
  std::string id = made.body["id"];
  Json listed = listed_user("dora@corp.test");
  // The whole object is compared, so an extra member in the listing fails as well. The address was
  // sent with spaces and a capital letter and must come back trimmed and in lower case.
  EXPECT_EQ(listed, (Json{{"id", id},
                          {"email", "dora@corp.test"},
                          {"isAdmin", false},
                          {"messageCount", 0},
                          {"storageBytes", 0},
                          {"aliases", Json::array()}}));
  Json tokens = sign_in(s_, "dora@corp.test", "éééééééé");
  ASSERT_TRUE(tokens.contains("access_token"));
  std::vector<std::string> roles;
  const Json boxes =
      jmap(tokens["access_token"].get<std::string>(), "Mailbox/get", {{"accountId", id}})["list"];
  // Folders without a role have null there and are passed over. The roles are sorted before the
  // comparison, as the test makes no claim about the order in which folders are returned.
  for (const Json& m : boxes)
    if (m["role"].is_string()) roles.push_back(m["role"].get<std::string>());
  std::sort(roles.begin(), roles.end());
  EXPECT_EQ(roles, (std::vector<std::string>{"archive", "drafts", "inbox", "junk", "scheduled",
                                             "sent", "snoozed", "trash"}));
  // Trying the same address again shows that a user created over HTTP blocks it just as one from
  // SetUp does.
  EXPECT_EQ(
      as_carol("POST", "/admin/users", {{"email", "dora@corp.test"}, {"password", "12345678"}})
          .status,
      409);
}

TEST_F(Admin, MessageCountAndStorageFollowTheMailAsItComesAndGoes) {
  std::string first = message("x@example.org", "alice@corp.test", "One");
  std::string second = message("x@example.org", "alice@corp.test", "Two, a little longer");
  delivery::send_outgoing(
      s_.app(), {delivery::Origin::submission, "x@example.org", {"alice@corp.test"}, first});
  // One message to two recipients must count in full for each of them: it is Alice's second and
  // Bob's first.
  delivery::send_outgoing(s_.app(), {delivery::Origin::submission,
                                     "x@example.org",
                                     {"alice@corp.test", "bob@corp.test"},
                                     second});
  Json alice = listed_user("alice@corp.test");
  EXPECT_EQ(alice["messageCount"], 2);
  // The exact sum of the raw sizes. It also means that direct delivery stores the message as it
  // was sent, since an added header would make the figure larger.
  EXPECT_EQ(alice["storageBytes"], first.size() + second.size());
  EXPECT_EQ(listed_user("bob@corp.test")["messageCount"], 1);

  mail::EmailQuery q;
  q.in_mailbox = *store().mailbox_by_role(alice_.id, "inbox");
  auto ids = store().query(alice_.id, q).ids;
  ASSERT_EQ(ids.size(), 2u);
  // The raw text is read before the message is destroyed, as it is gone afterwards. Subtracting
  // the size of whichever message came first keeps the check independent of the order of the
  // query.
  std::string gone = *store().raw(ids[0]);
  store().destroy_email(ids[0]);
  alice = listed_user("alice@corp.test");
  EXPECT_EQ(alice["messageCount"], 1);
  EXPECT_EQ(alice["storageBytes"], first.size() + second.size() - gone.size());
}

TEST_F(Admin, ATenantAlwaysKeepsAnAdministrator) {
  // Issued while Alice has no rights and kept through the whole test. The same token gets 403 now
  // and 200 after she is promoted, so the right is looked up at each call and not fixed in the
  // token.
  std::string alice_token = token(alice_);
  EXPECT_EQ(call(alice_token, "GET", "/admin/users").status, 403);
  // Carol is the only administrator here, so taking her own rights away conflicts with the rule
  // and gives 409, not 403: she is allowed to call the endpoint, but not to leave the tenant
  // without an administrator.
  Reply self = as_carol("POST", "/admin/users/admin", {{"userId", carol_.id}, {"isAdmin", false}});
  EXPECT_EQ(self.status, 409);
  EXPECT_FALSE(self.detail().empty());

  ASSERT_EQ(
      as_carol("POST", "/admin/users/admin", {{"userId", alice_.id}, {"isAdmin", true}}).status,
      200);
  EXPECT_EQ(call(alice_token, "GET", "/admin/users").status, 200);
  EXPECT_EQ(listed_user("alice@corp.test")["isAdmin"], true);
  // Alice takes Carol's rights; Carol's next call is refused at once.
  ASSERT_EQ(
      call(alice_token, "POST", "/admin/users/admin", {{"userId", carol_.id}, {"isAdmin", false}})
          .status,
      200);
  EXPECT_EQ(as_carol("GET", "/admin/users").status, 403);
  // Alice is now the last one and keeps her rights.
  EXPECT_EQ(
      call(alice_token, "POST", "/admin/users/admin", {{"userId", alice_.id}, {"isAdmin", false}})
          .status,
      409);
  EXPECT_EQ(call(alice_token, "GET", "/admin/users").status, 200);
  // isAdmin has to be a real JSON boolean and userId has to be text. The string "true", a missing
  // member and a number are each refused with 400, and nothing is converted or assumed.
  for (const Json& bad :
       {Json{{"userId", carol_.id}, {"isAdmin", "true"}}, Json{{"userId", carol_.id}},
        Json{{"isAdmin", true}}, Json{{"userId", 7}, {"isAdmin", true}}})
    EXPECT_EQ(call(alice_token, "POST", "/admin/users/admin", bad).status, 400) << bad.dump();
}

TEST_F(Admin, APasswordResetEndsTheSessionsOfTheOldPassword) {
  Json session = sign_in(s_, "alice@corp.test", kPassword);
  ASSERT_TRUE(session.contains("refresh_token"));
  std::string access = session["access_token"];
  ASSERT_EQ(call(access, "GET", "/.well-known/jmap").status, 200);
  // A change stream opened with the old session ends with it.
  auto& hub = s_.app().change_hub();
  // Written by the stream thread and read by the test thread, so it has to be atomic.
  std::atomic<bool> stream_ended{false};
  std::thread stream([&] {
    auto c = s_.client();
    // With ping=0 the stream may stay silent for long. Thirty seconds is well beyond the
    // five-second waits below, so the client's own timeout should not be taken for the server
    // ending the stream.
    c->set_read_timeout(30);
    c->Get("/jmap/eventsource?types=*&closeafter=no&ping=0",
           httplib::Headers{{"Authorization", "Bearer " + access}},
           [](const char*, size_t) { return true; });
    stream_ended = true;
  });
  // Waits for the server to register the stream, at most 250 times 20 ms, that is five seconds. A
  // reset sent before that would find no open stream to end, and the test would prove nothing.
  for (int i = 0; i < 250 && hub.open_streams() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(hub.open_streams(), 1u);

  // Seven characters are too few. The session has to survive this refused attempt, which shows
  // that the sessions end with the change of password and not with the mere request.
  EXPECT_EQ(
      as_carol("POST", "/admin/users/password", {{"userId", alice_.id}, {"password", "1234567"}})
          .status,
      400);
  EXPECT_EQ(call(access, "GET", "/.well-known/jmap").status, 200);
  ASSERT_EQ(as_carol("POST", "/admin/users/password",
                     {{"userId", alice_.id}, {"password", "a new password"}})
                .status,
            200);
  EXPECT_EQ(call(access, "GET", "/.well-known/jmap").status, 401);
  for (int i = 0; i < 250 && !stream_ended; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(stream_ended);
  EXPECT_EQ(hub.open_streams(), 0u);
  // The thread uses local variables by reference, so it must have finished before the test returns
  // and they are destroyed.
  stream.join();
  // The access token was checked above; the refresh token has to be dead as well, or the old
  // session could simply fetch itself a new access token.
  auto [refreshed, _] =
      token_request(s_, {{"grant_type", "refresh_token"},
                         {"refresh_token", session["refresh_token"].get<std::string>()},
                         {"client_id", "web"}});
  EXPECT_NE(refreshed, 200);
  EXPECT_TRUE(sign_in(s_, "alice@corp.test", kPassword).empty());
  EXPECT_FALSE(sign_in(s_, "alice@corp.test", "a new password").empty());
}

TEST_F(Admin, AnAliasReceivesAndSendsUntilItIsRemoved) {
  struct Case {
    const char* name;
    Json body;
    int status;
  };
  // An address in use gives 409, an address on a domain outside the tenant 400. A user of another
  // tenant and an invented id both give 404, so the two cannot be told apart.
  const Case refused[] = {
      {"a user's address", {{"userId", alice_.id}, {"address", "bob@corp.test"}}, 409},
      {"another tenant's domain", {{"userId", alice_.id}, {"address", "ally@other.test"}}, 400},
      {"another tenant's user", {{"userId", eve_.id}, {"address", "ally@corp.test"}}, 404},
      {"a guessed id", {{"userId", "nobody"}, {"address", "ally@corp.test"}}, 404},
      {"no address", {{"userId", alice_.id}}, 400},
      {"no user", {{"address", "ally@corp.test"}}, 400},
  };
  for (const Case& c : refused)
    EXPECT_EQ(as_carol("POST", "/admin/users/alias", c.body).status, c.status) << c.name;
  ASSERT_EQ(
      as_carol("POST", "/admin/users/alias", {{"userId", alice_.id}, {"address", "Ally@corp.test"}})
          .status,
      200);
  EXPECT_EQ(
      as_carol("POST", "/admin/users/alias", {{"userId", bob_.id}, {"address", "ally@corp.test"}})
          .status,
      409);
  EXPECT_EQ(listed_user("alice@corp.test")["aliases"], Json::array({"ally@corp.test"}));

  std::string alice_token = token(alice_);
  // The addresses Alice may send from, read over JMAP with a token issued once. Calling it before
  // and after the removal shows that the alias joins and leaves the list without a new sign-in.
  auto identities = [&] {
    std::vector<std::string> out;
    const Json list = jmap(alice_token, "Identity/get", {{"accountId", alice_.id}})["list"];
    for (const Json& i : list) out.push_back(i["email"].get<std::string>());
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(identities(), (std::vector<std::string>{"alice@corp.test", "ally@corp.test"}));
  auto report = delivery::send_outgoing(
      s_.app(), {delivery::Origin::submission,
                 "x@example.org",
                 {"ally@corp.test"},
                 message("x@example.org", "ally@corp.test", "To the alias")});
  // The report names the address the sender used, the alias, and not the main address of the
  // account that received the mail.
  EXPECT_EQ(report.delivered, std::vector<std::string>{"ally@corp.test"});
  EXPECT_EQ(inbox(alice_).size(), 1u);

  // Eve's alias exists, but in the other tenant, and gets the same 404 as the second removal of
  // Ally's below, where the alias no longer exists.
  EXPECT_EQ(as_carol("POST", "/admin/users/alias/remove", {{"address", "evie@other.test"}}).status,
            404);
  ASSERT_EQ(as_carol("POST", "/admin/users/alias/remove", {{"address", " ALLY@corp.test"}}).status,
            200);
  EXPECT_EQ(as_carol("POST", "/admin/users/alias/remove", {{"address", "ally@corp.test"}}).status,
            404);
  EXPECT_EQ(identities(), std::vector<std::string>{"alice@corp.test"});
  report =
      delivery::send_outgoing(s_.app(), {delivery::Origin::submission,
                                         "x@example.org",
                                         {"ally@corp.test"},
                                         message("x@example.org", "ally@corp.test", "Too late")});
  // After the removal the address is reported as unknown, and the inbox still holds the one
  // earlier message: the sender learns of it and nothing is stored.
  EXPECT_EQ(report.unknown, std::vector<std::string>{"ally@corp.test"});
  EXPECT_EQ(inbox(alice_).size(), 1u);
}

// Bad input of any shape is refused with a reason and changes nothing.
TEST_F(Admin, BadInputIsRefusedWithAReasonAndChangesNothing) {
  std::string group = create_group("Team");
  // Nine million characters, to show that an oversized value gets the same 400 with a JSON reason
  // as any other bad input.
  const std::string huge(9'000'000, 'x');
  struct Case {
    const char* path;
    // Text and not a Json value, because call() can only send what dump() produces, and that would
    // never be malformed.
    std::string body;  // raw text
  };
  // These are raw string literals, so the \n in "Two\nlines" reaches the server as a JSON escape
  // and becomes a line break only once the name is parsed. The other rows cover wrong types,
  // missing members, a blank name, one of 101 characters and a send mode the server does not know.
  const Case cases[] = {
      {"/admin/users", "not json"},
      {"/admin/users", "[1, 2]"},
      {"/admin/users", R"({"email": null, "password": "12345678"})"},
      {"/admin/users", R"({"email": "x@corp.test", "password": ")" + huge + "\"}"},
      {"/admin/users/password", R"({"userId": {}, "password": "12345678"})"},
      {"/admin/users/admin", R"({"userId": ")" + alice_.id + R"(", "isAdmin": 1})"},
      {"/admin/users/alias", R"({"userId": ")" + alice_.id + R"(", "address": "@corp.test"})"},
      {"/admin/users/alias/remove", R"({"address": 5})"},
      {"/admin/groups", R"({"name": ")" + huge + "\"}"},
      {"/admin/groups", R"({"name": "   "})"},
      {"/admin/groups", R"({"name": "Two\nlines"})"},
      {"/admin/groups", R"({"name": ")" + std::string(101, 'n') + "\"}"},
      {"/admin/groups", R"({})"},
      {"/admin/groups/name", R"({"groupId": ")" + group + R"(", "name": 3})"},
      {"/admin/groups/address", R"({"groupId": ")" + group + R"(", "address": "team"})"},
      {"/admin/groups/address", R"({"groupId": ")" + group + R"(", "address": ["a@corp.test"]})"},
      {"/admin/groups/members", R"({"groupId": ")" + group + R"("})"},
      {"/admin/groups/members/remove", R"({"userId": ")" + alice_.id + R"("})"},
      {"/admin/delegates", R"({"ownerId": ")" + alice_.id + R"(", "delegateId": ")" + bob_.id +
                               R"(", "sendMode": "always"})"},
  };
  // Includes the audit log, so a refused request must not leave an entry either. Passwords are not
  // part of any of these lists, which is why Alice's is checked on its own at the end.
  auto state = [&] { return Json{users_listed(), groups_listed(), audit_actions()}; };
  const Json before = state();
  if (carol_token_.empty()) carol_token_ = token(carol_);
  for (const Case& c : cases) {
    auto r = s_.client()->Post(c.path, {{"Authorization", "Bearer " + carol_token_}}, c.body,
                               "application/json");
    ASSERT_TRUE(r) << c.path;
    // Only the first 80 characters go into a failure message; two of the bodies are some nine
    // megabytes long.
    EXPECT_EQ(r->status, 400) << c.path << " " << c.body.substr(0, 80);
    Json body = Json::parse(r->body, nullptr, false);
    EXPECT_TRUE(body.is_object() && body["detail"].is_string()) << c.path;
  }
  EXPECT_EQ(state(), before);
  EXPECT_TRUE(s_.app().users().check_password(alice_.id, kPassword));
}

// A list's mail reaches each member once, keeps its From and carries the
// list's List-Id, so an out-of-office reply stays quiet; a member named both
// directly and through the list gets the direct copy only.
TEST_F(Admin, ListMailReachesEveryMemberOnceWithTheListsId) {
  std::string group = create_group("Team Ünïcode \"A\"");
  // Group names are unique in the tenant without regard to outer spaces or the case of ASCII
  // letters. The two spellings differ only in those, and the Ü and ï are the same in both.
  EXPECT_EQ(as_carol("POST", "/admin/groups", {{"name", " TEAM Ünïcode \"a\" "}}).status, 409);
  for (const User* u : {&alice_, &bob_})
    ASSERT_EQ(
        as_carol("POST", "/admin/groups/members", {{"groupId", group}, {"userId", u->id}}).status,
        200);
  // Adding someone twice changes nothing; another tenant's user is no one here.
  EXPECT_EQ(
      as_carol("POST", "/admin/groups/members", {{"groupId", group}, {"userId", bob_.id}}).status,
      200);
  EXPECT_EQ(
      as_carol("POST", "/admin/groups/members", {{"groupId", group}, {"userId", eve_.id}}).status,
      404);
  ASSERT_EQ(
      as_carol("POST", "/admin/groups/address", {{"groupId", group}, {"address", "Team@corp.test"}})
          .status,
      200);
  Json listed = groups_listed();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["address"], "team@corp.test");
  EXPECT_EQ(listed[0]["memberCount"], 2);
  // Bob was added twice above, yet there are two members and not three. The address was set with a
  // capital T and is listed in lower case.
  EXPECT_EQ(listed[0]["members"], Json::array({{{"id", alice_.id}, {"email", "alice@corp.test"}},
                                               {{"id", bob_.id}, {"email", "bob@corp.test"}}}));
  // The list address is taken like an alias.
  EXPECT_EQ(
      as_carol("POST", "/admin/users/alias", {{"userId", alice_.id}, {"address", "team@corp.test"}})
          .status,
      409);
  std::string other = create_group("Other");
  // An address belongs to one holder at a time, whichever kind it is: a second list can take
  // neither the first list's address nor Bob's own.
  EXPECT_EQ(
      as_carol("POST", "/admin/groups/address", {{"groupId", other}, {"address", "team@corp.test"}})
          .status,
      409);
  EXPECT_EQ(
      as_carol("POST", "/admin/groups/address", {{"groupId", other}, {"address", "bob@corp.test"}})
          .status,
      409);
  EXPECT_EQ(
      as_carol("POST", "/admin/groups/name", {{"groupId", other}, {"name", "TEAM Ünïcode \"A\""}})
          .status,
      409);

  // Bob is away; list mail gets no automatic answer.
  std::string bob_token = token(bob_);
  ASSERT_EQ(call(bob_token, "POST", "/settings/out-of-office",
                 {{"enabled", true}, {"subject", "Away"}, {"message", "Back soon."}})
                .status,
            200);
  std::size_t outbox = s_.outbox_count();
  // Bob is named in To but gets the mail through the list.
  std::string raw =
      message("Xavier <x@example.org>", "team@corp.test, alice@corp.test, bob@corp.test", "Plans");
  // Delivery follows the envelope and not the To header. The envelope names the list and Alice;
  // Bob appears in the header only, so his one copy must come through the list.
  auto report = delivery::send_outgoing(
      s_.app(),
      {delivery::Origin::submission, "x@example.org", {"team@corp.test", "alice@corp.test"}, raw});
  EXPECT_EQ(report.delivered, (std::vector<std::string>{"team@corp.test", "alice@corp.test"}));
  auto alice_box = inbox(alice_), bob_box = inbox(bob_);
  ASSERT_EQ(alice_box.size(), 1u);
  ASSERT_EQ(bob_box.size(), 1u);
  // Alice is both a member and a direct recipient. Her single copy is byte for byte the message as
  // sent, which shows that it is the direct one, without a List-Id.
  EXPECT_EQ(alice_box[0], raw);
  EXPECT_EQ(bob_box[0].rfind("List-Id: ", 0), 0u) << bob_box[0].substr(0, 200);
  EXPECT_NE(bob_box[0].find("<team.corp.test>"), std::string::npos);
  EXPECT_NE(bob_box[0].find("From: Xavier <x@example.org>"), std::string::npos);
  EXPECT_EQ(s_.outbox_count(), outbox);

  // Mail from outside through the server's own path is accepted the same
  // way; the sender's own List-Id gives way to the list's.
  std::string forged =
      "List-Id: <forged.example.org>\r\n" + message("x@example.org", "team@corp.test", "Outside");
  EXPECT_TRUE(
      delivery::send_outgoing(
          s_.app(), {delivery::Origin::submission, "x@example.org", {"team@corp.test"}, forged})
          .outside.empty());
  bob_box = inbox(bob_);
  ASSERT_EQ(bob_box.size(), 2u);
  // Bob's two copies are both searched, so the forged id must not remain anywhere in them, not
  // even beside the list's own.
  for (const auto& copy : bob_box) EXPECT_EQ(copy.find("forged.example.org"), std::string::npos);
  // This time the envelope names the list alone, so Alice gets her copy as a member: one direct
  // message before, two in all.
  EXPECT_EQ(inbox(alice_).size(), 2u);
  EXPECT_EQ(s_.outbox_count(), outbox);

  // A member who leaves gets no more; without an address the list is gone.
  ASSERT_EQ(
      as_carol("POST", "/admin/groups/members/remove", {{"groupId", group}, {"userId", bob_.id}})
          .status,
      200);
  EXPECT_EQ(
      as_carol("POST", "/admin/groups/members/remove", {{"groupId", group}, {"userId", bob_.id}})
          .status,
      404);
  delivery::send_outgoing(s_.app(), {delivery::Origin::submission,
                                     "x@example.org",
                                     {"team@corp.test"},
                                     message("x@example.org", "team@corp.test", "After")});
  EXPECT_EQ(inbox(bob_).size(), 2u);
  EXPECT_EQ(inbox(alice_).size(), 3u);
  // A request without the address member clears the address. The group and its members stay, but
  // mail to the old address is unknown from here on.
  ASSERT_EQ(as_carol("POST", "/admin/groups/address", {{"groupId", group}}).status, 200);
  EXPECT_TRUE(groups_listed()[1]["address"].is_null()) << groups_listed().dump();
  report = delivery::send_outgoing(s_.app(), {delivery::Origin::submission,
                                              "x@example.org",
                                              {"team@corp.test"},
                                              message("x@example.org", "team@corp.test", "Gone")});
  EXPECT_EQ(report.unknown, std::vector<std::string>{"team@corp.test"});
  // The freed address can be a user's alias now.
  EXPECT_EQ(
      as_carol("POST", "/admin/users/alias", {{"userId", alice_.id}, {"address", "team@corp.test"}})
          .status,
      200);
  EXPECT_EQ(as_carol("DELETE", "/admin/groups/" + group).status, 200);
  EXPECT_EQ(as_carol("DELETE", "/admin/groups/" + group).status, 404);
  EXPECT_EQ(groups_listed().size(), 1u);
}

// Deleting a user removes every row of the account in every table (only the
// audit log keeps the address, as the target of its entry), ends its
// sessions, and mail to the address is refused from then on.
TEST_F(Admin, ADeletedUserLeavesNoRowBehind) {
  // Dora is created over HTTP, as a real account would be, and not in SetUp. The steps that follow
  // then give her data in as many tables as possible, so that the deletion has something to clear
  // in each.
  Reply made =
      as_carol("POST", "/admin/users", {{"email", "dora@corp.test"}, {"password", kPassword}});
  ASSERT_EQ(made.status, 201);
  User dora = *s_.app().users().by_id(made.body["id"].get<std::string>());
  ASSERT_EQ(
      as_carol("POST", "/admin/users/alias", {{"userId", dora.id}, {"address", "dee@corp.test"}})
          .status,
      200);
  std::string group = create_group("Team");
  ASSERT_EQ(
      as_carol("POST", "/admin/groups/members", {{"groupId", group}, {"userId", dora.id}}).status,
      200);
  Json session = sign_in(s_, "dora@corp.test", kPassword);
  ASSERT_TRUE(session.contains("access_token"));
  const std::string tok = session["access_token"];

  // Mail, an upload, a contact, an event, a filter, a blocked sender,
  // settings, grants both ways, a snoozed and a scheduled message.
  delivery::send_outgoing(s_.app(), {delivery::Origin::submission,
                                     "x@example.org",
                                     {"dora@corp.test"},
                                     message("x@example.org", "dora@corp.test", "Hello Dora")});
  // Sent to the alias, so that the alias too occurs in stored mail and not just in the table of
  // aliases.
  delivery::send_outgoing(s_.app(), {delivery::Origin::submission,
                                     "x@example.org",
                                     {"dee@corp.test"},
                                     message("x@example.org", "dee@corp.test", "Hello Dee")});
  auto c = s_.client();
  auto upload = c->Post(("/jmap/upload/" + dora.id).c_str(), {{"Authorization", "Bearer " + tok}},
                        std::string("bytes"), std::string("text/plain"));
  ASSERT_TRUE(upload && upload->status == 201);
  Json contact =
      jmap(tok, "Contact/set",
           {{"accountId", dora.id},
            {"create",
             {{"k",
               {{"firstName", "Kim"},
                {"emails", Json::array({{{"kind", "work"}, {"value", "kim@example.org"}}})}}}}}});
  ASSERT_TRUE(contact["created"].contains("k")) << contact.dump();
  ASSERT_EQ(call(tok, "POST", "/calendar/events",
                 {{"summary", "Stand-up"},
                  {"startsAt", "2024-09-02T07:00:00.000Z"},
                  {"endsAt", "2024-09-02T07:30:00.000Z"},
                  {"allDay", false},
                  {"timeZone", "Europe/Paris"}})
                .status,
            201);
  Json rule = {
      {"id", "5c1c4a55-3f1a-4c55-9a3e-1f0d1b6c2a11"},
      {"name", "Receipts"},
      {"match", "all"},
      {"conditions", Json::array({{{"field", "subject"}, {"op", "contains"}, {"value", "x"}}})},
      {"actions", Json::array({{{"type", "markRead"}}})},
      {"enabled", true}};
  ASSERT_EQ(call(tok, "PUT", "/filters", {{"rules", Json::array({rule})}}).status, 200);
  ASSERT_EQ(call(tok, "POST", "/filters/block", {{"email", "pest@example.org"}}).status, 200);
  ASSERT_EQ(call(tok, "POST", "/settings/signature", {{"signature", "<p>Dora</p>"}}).status, 200);
  ASSERT_EQ(call(tok, "POST", "/settings/out-of-office",
                 {{"enabled", true}, {"subject", "Away"}, {"message", "Back soon."}})
                .status,
            200);
  ASSERT_EQ(call(tok, "POST", "/jmap/delegates",
                 {{"email", "bob@corp.test"}, {"canWrite", true}, {"sendMode", "none"}})
                .status,
            200);
  ASSERT_EQ(call(token(alice_), "POST", "/jmap/delegates",
                 {{"email", "dora@corp.test"}, {"canWrite", true}, {"sendMode", "as"}})
                .status,
            200);
  auto dora_inbox = inbox(dora);
  ASSERT_EQ(dora_inbox.size(), 2u);
  const std::string dora_inbox_id = *store().mailbox_by_role(dora.id, "inbox");
  mail::EmailQuery q;
  q.in_mailbox = dora_inbox_id;
  std::string first = store().query(dora.id, q).ids[0];
  // An hour ahead, so that the snooze is still pending when the account is deleted and its row is
  // there to be removed.
  ASSERT_EQ(call(tok, "POST", "/snooze",
                 {{"ids", Json::array({first})},
                  {"mailboxId", dora_inbox_id},
                  {"until", s_.app().now() + 3600}})
                .status,
            200);
  // A draft of hers in Alice's shared mailbox, scheduled by her.
  mail::NewEmail draft;
  // This draft is the hard case: it belongs to Alice's account, but its scheduled send was made by
  // Dora. Deleting Dora must remove the schedule and still leave Alice her message.
  draft.raw = message("alice@corp.test", "bob@corp.test", "Later");
  draft.mailbox_ids = {*store().mailbox_by_role(alice_.id, "drafts")};
  draft.keywords = {"$draft", "$seen"};
  draft.received_at = s_.app().now();
  std::string later = store().add_email(alice_.id, draft);
  ASSERT_EQ(call(tok, "POST", "/send-later",
                 {{"emailId", later},
                  {"envelope",
                   {{"mailFrom", {{"email", "alice@corp.test"}}},
                    {"rcptTo", Json::array({{{"email", "bob@corp.test"}}})}}},
                  {"sendAt", s_.app().now() + 3600}})
                .status,
            200);

  // The walk of every table finds her (the check proves itself first).
  auto holders = [&] {
    std::vector<std::string> found;
    // A row counts as hers if it contains her id or either of her addresses. Rows that refer to
    // her in some other way only, such as by a message id, are not found by this search.
    const std::vector<std::string> marks = {dora.id, "dora@corp.test", "dee@corp.test"};
    auto& db = s_.app().db();
    for (const Row& t : db.query("SELECT name FROM sqlite_master WHERE type = 'table'")) {
      const std::string table = t.text(0);
      // Table names are searched as well, so a table made for one account would be reported even
      // if it were empty.
      for (const auto& m : marks)
        if (table.find(m) != std::string::npos) found.push_back("table " + table);
      // The audit log is meant to keep her address, as the last lines of the test confirm.
      if (table == "admin_audit") continue;
      for (const Row& row : db.query("SELECT * FROM \"" + table + "\"")) {
        for (std::size_t i = 0; i < row.size(); ++i) {
          std::string cell;
          // Text and blobs are both searched, so raw messages are covered. Numbers and nulls leave
          // the cell empty, and an empty cell matches nothing.
          if (std::holds_alternative<std::string>(row.value(i)))
            cell = row.text(i);
          else if (std::holds_alternative<Blob>(row.value(i)))
            cell.assign(row.blob(i).begin(), row.blob(i).end());
          // Lower case, so that an address stored with capitals is not missed; the addresses in
          // `marks` are in lower case already.
          std::transform(cell.begin(), cell.end(), cell.begin(),
                         [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
          for (const auto& m : marks)
            if (cell.find(m) != std::string::npos) found.push_back(table);
        }
      }
    }
    std::sort(found.begin(), found.end());
    // unique() drops only neighbours that are equal, so the sort above has to come first. Each
    // table is then named once, however many of its rows matched.
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
  };
  std::vector<std::string> before = holders();
  // Each of these tables must hold something of hers before the deletion. Otherwise the empty
  // result afterwards would say nothing about that table: it might never have had a row of hers. A
  // new table with account data belongs in this list, together with a step above that fills it.
  for (const char* table : {"users", "aliases", "emails", "email_raw", "blobs", "contacts",
                            "calendar_events", "filter_rules", "blocked_senders", "mail_settings",
                            "mail_shares", "snoozes", "scheduled_sends", "access_tokens",
                            "refresh_tokens", "admin_group_members", "account_usage"})
    EXPECT_TRUE(std::find(before.begin(), before.end(), table) != before.end()) << table;

  Reply self = as_carol("DELETE", "/admin/users/" + carol_.id);
  EXPECT_EQ(self.status, 409);
  EXPECT_FALSE(self.detail().empty());
  // Tried while Dora still exists, so this 404 comes from the border between the tenants and not
  // from a missing account.
  EXPECT_EQ(call(token(olga_), "DELETE", "/admin/users/" + dora.id).status, 404);
  Reply gone = as_carol("DELETE", "/admin/users/" + dora.id);
  ASSERT_EQ(gone.status, 200);
  EXPECT_EQ(gone.body, Json::object());
  EXPECT_EQ(holders(), std::vector<std::string>{});

  EXPECT_EQ(call(tok, "GET", "/.well-known/jmap").status, 401);
  EXPECT_TRUE(listed_user("dora@corp.test").is_null());
  // The group itself stays; only her membership is gone.
  EXPECT_EQ(groups_listed()[0]["memberCount"], 0);
  // Alice's draft went back to her Drafts, unsent.
  EXPECT_EQ(store().email(later)->mailbox_ids,
            std::vector<std::string>{*store().mailbox_by_role(alice_.id, "drafts")});
  auto report =
      delivery::send_outgoing(s_.app(), {delivery::Origin::submission,
                                         "x@example.org",
                                         {"dora@corp.test", "dee@corp.test"},
                                         message("x@example.org", "dora@corp.test", "Anyone?")});
  // Both her main address and her alias have to be unknown: an alias left behind would still
  // accept mail for an account that no longer exists.
  EXPECT_EQ(report.unknown, (std::vector<std::string>{"dora@corp.test", "dee@corp.test"}));
  EXPECT_EQ(as_carol("DELETE", "/admin/users/" + dora.id).status, 404);
  // The deletion is the newest entry, although a deletion that got 404 came after it.
  Json entry = as_carol("GET", "/admin/audit").body["entries"][0];
  EXPECT_EQ(entry["action"], "user.delete");
  EXPECT_EQ(entry["target"], "dora@corp.test");
}

}  // namespace
}  // namespace workspace::testing
