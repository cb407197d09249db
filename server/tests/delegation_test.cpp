// Sharing a mailbox over real HTTP: who may be granted what, and what the
// grant then allows through JMAP, submission and the change stream.
#include <gtest/gtest.h>

#include "mime/message.h"
#include "settings_fixture.h"

namespace workspace::testing {
namespace {

using Json = nlohmann::json;

// The fixture gives alice one message in a "Projects" folder and one in her inbox, so a test can
// tell a folder-limited grant from one over the whole mailbox. Tests post a grant with share(),
// then act as bob on alice's account id and compare the answers with what the store holds.
// Messages of the fixture are filed straight into the store, while grants, reads and writes go
// through the server's routes, which is where the rules under test apply. A grant lasts until it
// is replaced or removed, so several tests change one grant step by step and depend on the order
// of their calls.
class Delegation : public SettingsFixture {
 protected:
  // The base set-up has to come first, because the accounts and the store used on the next lines
  // belong to it.
  void SetUp() override {
    SettingsFixture::SetUp();
    projects_ = store().create_mailbox(alice_.id, "Projects", std::nullopt);
    in_projects_ = add(alice_, projects_, "Plan");
    in_inbox_ = add(alice_, box(alice_, "inbox"), "Private");
  }

  // Files a message into one mailbox through the store, with no delivery steps in between, and
  // returns its id. No keywords are set, which the revocation test relies on when it expects an
  // empty keyword list after a refused write.
  std::string add(const Account& a, const std::string& mailbox, const std::string& subject) {
    mail::NewEmail e;
    e.raw = message("dan@example.org", a.email, subject);
    e.mailbox_ids = {mailbox};
    e.received_at = app().now();
    return store().add_email(a.id, e);
  }

  // Gives back the status alone; what was stored is checked by reading the list. Posting again for
  // the same delegate overwrites the earlier grant, so tests switch modes without a removal in
  // between.
  int share(const Account& owner, const Json& body) {
    return call(owner, "POST", "/jmap/delegates", body).first;
  }

  // Returns the whole method response: element 0 is the method name, or "error" when the call is
  // refused, and element 1 holds the arguments such as "ids".
  Json query(const Account& as, const std::string& account) {
    return jmap(as, "Email/query", {{"accountId", account}});
  }

  // Sends a draft from alice's account as bob; returns the submission response.
  Json submit_as_bob(const Json& from, const Json& sender = nullptr,
                     const std::string& subject = "For Carol") {
    // The draft lands in alice's own drafts folder, so bob needs write access before any question
    // of sending arises. The part id "t" has to match between bodyValues and textBody, or the text
    // would have no body part to belong to.
    Json draft{{"mailboxIds", {{box(alice_, "drafts"), true}}},
               {"from", from},
               {"to", {{{"email", "carol@kiv.test"}}}},
               {"subject", subject},
               {"keywords", {{"$draft", true}}},
               {"bodyValues", {{"t", {{"value", "Text."}}}}},
               {"textBody", {{{"partId", "t"}, {"type", "text/plain"}}}}};
    // A null sender leaves the property out altogether, so the draft reaches the server without a
    // word about who is sending.
    if (!sender.is_null()) draft["sender"] = sender;
    Json created = jmap(bob_, "Email/set", {{"accountId", alice_.id}, {"create", {{"d", draft}}}});
    // If the draft itself fails, its Email/set response is returned so the caller's message can
    // print the cause. That response is keyed by "d", so it cannot pass for a refused submission,
    // which is keyed by "s".
    if (!created[1].contains("created") || !created[1]["created"].contains("d")) return created;
    std::string id = created[1]["created"]["d"]["id"];
    // No envelope is given, so sender and recipients have to come from the draft's own headers.
    return jmap(bob_, "EmailSubmission/set",
                {{"accountId", alice_.id}, {"create", {{"s", {{"emailId", id}}}}}});
  }

  std::string projects_, in_projects_, in_inbox_;
};

TEST_F(Delegation, OnlyColleaguesOfTheSameTenantCanBeGrantedAndTheGrantReadsBack) {
  struct Case {
    const char* name;
    Json body;
    int status;
  };
  // Each row breaks one rule. Eve exists but in another tenant, and gets the same 400 as an
  // address nobody has. Alice's own address is in capitals, so letter case does not get a grant to
  // oneself through. The folder row uses a real mailbox id, bob's inbox, which fails because it is
  // not the owner's.
  const Case cases[] = {
      {"another tenant", {{"email", "eve@other.test"}, {"canWrite", false}}, 400},
      {"unknown address", {{"email", "nobody@kiv.test"}}, 400},
      {"oneself", {{"email", "ALICE@kiv.test"}}, 400},
      {"no address", {{"canWrite", true}}, 400},
      {"bad send mode", {{"email", "bob@kiv.test"}, {"sendMode", "always"}}, 400},
      {"canWrite not boolean", {{"email", "bob@kiv.test"}, {"canWrite", "yes"}}, 400},
      {"someone else's folder",
       {{"email", "bob@kiv.test"}, {"folders", {*store().mailbox_by_role(bob_.id, "inbox")}}},
       400},
      {"folders not a list", {{"email", "bob@kiv.test"}, {"folders", "all"}}, 400},
  };
  for (const auto& c : cases) EXPECT_EQ(share(alice_, c.body), c.status) << c.name;
  // An empty list after all the refusals shows that none of them left a partial grant behind.
  EXPECT_EQ(call(alice_, "GET", "/jmap/delegates").second["delegates"], Json::array());

  // A send right always comes with write access; granting again replaces.
  ASSERT_EQ(share(alice_, {{"email", " Bob@kiv.test "},
                           {"canWrite", false},
                           {"sendMode", "on_behalf"},
                           {"folders", {projects_}}}),
            200);
  Json expected = {{"id", bob_.id},
                   {"email", "bob@kiv.test"},
                   {"canWrite", true},
                   {"sendMode", "on_behalf"},
                   {"folders", {projects_}}};
  EXPECT_EQ(call(alice_, "GET", "/jmap/delegates").second["delegates"], Json::array({expected}));
  // This body has no folders, and the expected list becomes empty instead of keeping Projects: a
  // new grant replaces the old one whole, field by field omission included. With send mode "none",
  // canWrite false now stays false.
  ASSERT_EQ(share(alice_, {{"email", "bob@kiv.test"}, {"canWrite", false}, {"sendMode", "none"}}),
            200);
  expected["canWrite"] = false;
  expected["sendMode"] = "none";
  expected["folders"] = Json::array();
  EXPECT_EQ(call(alice_, "GET", "/jmap/delegates").second["delegates"], Json::array({expected}));

  // The session shows the shared account read-only.
  auto c = client();
  auto session = c.Get("/.well-known/jmap", auth(bob_));
  ASSERT_TRUE(session);
  Json accounts = Json::parse(session->body)["accounts"];
  // Checked before indexing, since operator[] on a non-const Json would add a null entry for a
  // missing key.
  ASSERT_TRUE(accounts.contains(alice_.id));
  EXPECT_EQ(accounts[alice_.id]["isReadOnly"], true);

  EXPECT_EQ(call(alice_, "POST", "/jmap/delegates/remove", {{"delegateId", bob_.id}}).first, 200);
  // Removal is by the delegate's id, not by address, and a second removal finds nothing and
  // answers 404.
  EXPECT_EQ(call(alice_, "POST", "/jmap/delegates/remove", {{"delegateId", bob_.id}}).first, 404);
  EXPECT_EQ(call(alice_, "GET", "/jmap/delegates").second["delegates"], Json::array());
}

// The folder limit has to hold on each way to the data, so the test goes through query, mailbox
// list, fetch by id and changes in turn, and ends with a write.
TEST_F(Delegation, AFolderLimitedReadOnlyGrantHoldsForQueriesChangesAndWrites) {
  ASSERT_EQ(
      share(alice_, {{"email", "bob@kiv.test"}, {"canWrite", false}, {"folders", {projects_}}}),
      200);
  Json ids = query(bob_, alice_.id)[1]["ids"];
  EXPECT_EQ(ids, Json::array({in_projects_}));
  Json boxes = jmap(bob_, "Mailbox/get", {{"accountId", alice_.id}})[1]["list"];
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0]["id"], projects_);
  // Knowing the id does not get round the folder limit. The inbox message is reported as notFound,
  // the answer an id that does not exist would get.
  Json hidden = jmap(bob_, "Email/get", {{"accountId", alice_.id}, {"ids", {in_inbox_}}})[1];
  EXPECT_EQ(hidden["notFound"], Json::array({in_inbox_}));

  // Changes show new mail in the shared folder only.
  std::string state =
      jmap(bob_, "Email/get", {{"accountId", alice_.id}, {"ids", Json::array()}})[1]["state"];
  // Both messages arrive after the state was taken, so an unfiltered answer would list two created
  // ids. Only the one in Projects may appear, and the other must not turn up under "updated"
  // either.
  std::string fresh_private = add(alice_, box(alice_, "inbox"), "Private 2");
  std::string fresh_shared = add(alice_, projects_, "Plan 2");
  Json changes = jmap(bob_, "Email/changes", {{"accountId", alice_.id}, {"sinceState", state}})[1];
  ASSERT_TRUE(changes.contains("created")) << changes.dump();
  EXPECT_EQ(changes["created"], Json::array({fresh_shared}));
  EXPECT_EQ(changes["updated"], Json::array());

  // Read-only: moving or flagging is refused and changes nothing.
  Json moved =
      jmap(bob_, "Email/set",
           {{"accountId", alice_.id},
            {"update", {{in_projects_, {{"mailboxIds", {{box(alice_, "trash"), true}}}}}}}});
  // A refusal may be an error for the whole call or an entry for this one message, so the check
  // only demands that the id is not reported as updated. The store is then read directly to show
  // the message has not moved.
  EXPECT_FALSE(moved[1].contains("updated") && moved[1]["updated"].contains(in_projects_))
      << moved.dump();
  EXPECT_EQ(store().email(in_projects_)->mailbox_ids, std::vector<std::string>{projects_});
  (void)fresh_private;
}

TEST_F(Delegation, SendAsAndOnBehalfFollowTheGrantOnSubmission) {
  // Without a send right the owner's address is refused.
  ASSERT_EQ(share(alice_, {{"email", "bob@kiv.test"}, {"canWrite", true}}), 200);
  // The draft is created, as bob may write, and only the submission fails. The refusal under "s"
  // proves it came from the second step.
  Json refused = submit_as_bob({{{"email", "alice@kiv.test"}}});
  ASSERT_TRUE(refused[1].contains("notCreated")) << refused.dump();
  EXPECT_EQ(refused[1]["notCreated"]["s"]["type"], "forbiddenFrom");

  // One row per send mode and draft: mode goes into the grant, sender is the Sender property bob
  // puts in the draft (null for none), and sender_header is what carol should find in a delivered
  // message.
  struct Case {
    const char* mode;
    Json sender;
    bool delivered;
    std::string sender_header;  // "" = none
  };
  // With "as" the message carries no trace of bob, while with "on_behalf" the server names him in
  // Sender although the draft did not. Naming carol as sender is refused in both modes, so a
  // delegate cannot put a third person there.
  const Case cases[] = {
      {"as", nullptr, true, ""},
      {"on_behalf", nullptr, true, "bob@kiv.test"},
      {"on_behalf", Json::array({{{"email", "carol@kiv.test"}}}), false, ""},
      {"as", Json::array({{{"email", "carol@kiv.test"}}}), false, ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    ASSERT_EQ(share(alice_, {{"email", "bob@kiv.test"}, {"canWrite", true}, {"sendMode", c.mode}}),
              200);
    // Carol's inbox keeps the mail of earlier rows, so a numbered subject such as "Case 2" picks
    // out this row's message whatever the order of the ids.
    std::string subject = "Case " + std::to_string(++n);
    // Counted anew for each row: the first two rows must each add one message to this number, the
    // last two none.
    auto before = in_folder(carol_, box(carol_, "inbox")).size();
    Json sent = submit_as_bob({{{"email", "alice@kiv.test"}}}, c.sender, subject);
    // Read straight after the submission with no waiting, so the test counts on local delivery
    // being finished when the submission is answered.
    auto inbox = in_folder(carol_, box(carol_, "inbox"));
    ASSERT_EQ(inbox.size(), before + (c.delivered ? 1 : 0)) << c.mode << sent.dump();
    if (!c.delivered) {
      EXPECT_EQ(sent[1]["notCreated"]["s"]["type"], "forbiddenFrom") << sent.dump();
      continue;
    }
    std::string received;
    for (const auto& id : inbox)
      if (store().email(id)->subject == subject) received = id;
    ASSERT_FALSE(received.empty()) << c.mode;
    // The raw message as carol received it is parsed, so the headers checked are the ones that
    // were really delivered. From stays alice in either mode.
    auto parsed = mime::parse_message(*store().raw(received));
    ASSERT_EQ(parsed.from.size(), 1u);
    EXPECT_EQ(parsed.from[0].email, "alice@kiv.test") << c.mode;
    if (c.sender_header.empty()) {
      EXPECT_TRUE(parsed.sender.empty()) << c.mode;
    } else {
      ASSERT_EQ(parsed.sender.size(), 1u);
      EXPECT_EQ(parsed.sender[0].email, c.sender_header);
    }
  }
}

TEST_F(Delegation, RevokingTakesEffectAtOnceAndBothUsersHearOfIt) {
  auto& hub = mail::service(app()).hub();
  // Both streams are opened before the grant is made, so that its announcement cannot come too
  // early to be seen.
  auto owner_stream = hub.open(alice_.id);
  auto delegate_stream = hub.open(bob_.id);
  ASSERT_EQ(share(alice_, {{"email", "bob@kiv.test"}, {"canWrite", true}}), 200);
  // Reads at most five changes, passing over unrelated ones, and gives up as soon as next()
  // returns nothing. Both streams are searched under alice's id, because a grant is a change to
  // the owner's account even when bob hears of it. It stops at the first hit, so the calls after
  // the removal read on from there.
  auto has_delegation = [&](auto& stream) {
    for (int i = 0; i < 5; ++i) {
      auto changed = stream->next(200);
      if (!changed) return false;
      if (changed->contains(alice_.id) && (*changed)[alice_.id].contains("Delegation")) return true;
    }
    return false;
  };
  EXPECT_TRUE(has_delegation(owner_stream));
  EXPECT_TRUE(has_delegation(delegate_stream));
  // Shows that access worked under the grant; without this the error after the removal would prove
  // little.
  EXPECT_EQ(query(bob_, alice_.id)[0], "Email/query");

  ASSERT_EQ(call(alice_, "POST", "/jmap/delegates/remove", {{"delegateId", bob_.id}}).first, 200);
  EXPECT_TRUE(has_delegation(owner_stream));
  EXPECT_TRUE(has_delegation(delegate_stream));
  Json after = query(bob_, alice_.id);
  EXPECT_EQ(after[0], "error");
  // The inbox message was within the removed grant, which covered the whole mailbox with write
  // access, so only the removal explains the refusal.
  Json write =
      jmap(bob_, "Email/set",
           {{"accountId", alice_.id}, {"update", {{in_inbox_, {{"keywords/$seen", true}}}}}});
  EXPECT_EQ(write[0], "error");
  EXPECT_TRUE(store().email(in_inbox_)->keywords.empty());
  hub.close(owner_stream);
  hub.close(delegate_stream);
}

TEST_F(Delegation, AdministratorsGrantWithinTheirTenantOverTheSameGrants) {
  // An administrator is neither party to the grant, so owner and delegate are both named by id
  // here.
  Json grant{{"ownerId", alice_.id},
             {"delegateId", bob_.id},
             {"canWrite", false},
             {"sendMode", "as"},
             {"folders", Json::array()}};
  // Alice is refused for her role alone: the same body succeeds when carol sends it next.
  EXPECT_EQ(call(alice_, "POST", "/admin/delegates", grant).first, 403);
  ASSERT_EQ(call(carol_, "POST", "/admin/delegates", grant).first, 200);
  // The owner sees the administrator's grant in their own list.
  Json mine = call(alice_, "GET", "/jmap/delegates").second["delegates"];
  ASSERT_EQ(mine.size(), 1u);
  // The grant asked for canWrite false, but "as" is a send mode, so write access is added just as
  // on the owner's route.
  EXPECT_EQ(mine[0]["canWrite"], true);
  EXPECT_EQ(mine[0]["sendMode"], "as");
  EXPECT_EQ(call(carol_, "GET", "/admin/delegates/" + alice_.id).second["delegates"], mine);
  auto [mstatus, boxes] = call(carol_, "GET", "/admin/users/" + alice_.id + "/mailboxes");
  ASSERT_EQ(mstatus, 200);
  EXPECT_EQ(boxes["mailboxes"].size(), 9u);  // eight roles and Projects

  Json outsider = grant;
  outsider["delegateId"] = eve_.id;
  // A delegate from another tenant is answered with 404 here, where the owner's route gives 400
  // for the same person.
  EXPECT_EQ(call(carol_, "POST", "/admin/delegates", outsider).first, 404);
  EXPECT_EQ(call(carol_, "GET", "/admin/delegates/" + eve_.id).first, 404);
  EXPECT_EQ(call(carol_, "POST", "/admin/delegates/remove",
                 {{"ownerId", alice_.id}, {"delegateId", bob_.id}})
                .first,
            200);
  EXPECT_EQ(call(alice_, "GET", "/jmap/delegates").second["delegates"], Json::array());
}

// The capabilities come from the modules that declare them; the session
// announces the same ones with the same values, and a delegate's view of a
// shared account differs only in whether it may make top-level folders.
TEST_F(Delegation, TheSessionAnnouncesEveryCapabilityWithItsValues) {
  // What clients have always been told, as they read it.
  const Json capabilities = Json::parse(R"({
    "urn:ietf:params:jmap:core": {"maxSizeUpload": 52428800, "maxConcurrentUpload": 4,
      "maxSizeRequest": 10000000, "maxConcurrentRequests": 8, "maxCallsInRequest": 64,
      "maxObjectsInGet": 1000, "maxObjectsInSet": 1000, "collationAlgorithms": ["i;ascii-casemap"]},
    "urn:ietf:params:jmap:mail": {}, "urn:ietf:params:jmap:submission": {},
    "urn:kiv:params:jmap:categories": {}, "urn:ietf:params:jmap:contacts": {},
    "urn:kiv:params:jmap:mail": {"maxPartsPerEmail": 256, "uploadBlobLifetimeSeconds": 86400}})");
  // The comparison is exact, so a property added to or dropped from an account's capabilities has
  // to be changed here too. Only mayCreateTopLevelMailbox varies between accounts.
  auto account_caps = [](bool may_create_top_level) {
    Json caps = Json::parse(R"({
      "urn:ietf:params:jmap:mail": {"maxMailboxesPerEmail": null, "maxMailboxDepth": null,
        "maxSizeMailboxName": 255, "maxSizeAttachmentsPerEmail": 52428800,
        "emailQuerySortOptions": ["receivedAt", "sentAt", "size", "from", "to", "subject",
                                  "hasKeyword"]},
      "urn:ietf:params:jmap:submission": {"maxDelayedSend": 0, "submissionExtensions": {}},
      "urn:kiv:params:jmap:categories": {}, "urn:ietf:params:jmap:contacts": {},
      "urn:kiv:params:jmap:mail": {"maxPartsPerEmail": 256}})");
    caps["urn:ietf:params:jmap:mail"]["mayCreateTopLevelMailbox"] = may_create_top_level;
    return caps;
  };
  // With no response this yields a null Json, so the comparisons fail with a message instead of
  // reading through an empty result.
  auto session = [&] {
    auto res = client().Get("/.well-known/jmap", auth(bob_));
    return res ? Json::parse(res->body) : Json();
  };
  // The second row differs from the first only by its folder list and the third only by canWrite,
  // and either is enough to turn the flag to false.
  struct Case {
    const char* name;
    Json grant;
    bool shared_may_create_top_level;
  } cases[] = {
      {"whole mailbox, writable", {{"email", "bob@kiv.test"}, {"canWrite", true}}, true},
      {"some folders, writable",
       {{"email", "bob@kiv.test"}, {"canWrite", true}, {"folders", {projects_}}},
       false},
      {"whole mailbox, read-only", {{"email", "bob@kiv.test"}, {"canWrite", false}}, false},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(share(alice_, c.grant), 200) << c.name;
    Json s = session();
    EXPECT_EQ(s["capabilities"], capabilities) << c.name;
    // Bob's own account stays primary for each of these even while alice's is shared with him. The
    // extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(s["primaryAccounts"], (Json{{"urn:ietf:params:jmap:mail", bob_.id},
                                          {"urn:ietf:params:jmap:submission", bob_.id},
                                          {"urn:kiv:params:jmap:categories", bob_.id},
                                          {"urn:ietf:params:jmap:contacts", bob_.id}}))
        << c.name;
    // Bob's own account keeps the right in all three rows; the grant affects only the entry for
    // alice.
    EXPECT_EQ(s["accounts"][bob_.id]["accountCapabilities"], account_caps(true)) << c.name;
    EXPECT_EQ(s["accounts"][alice_.id]["accountCapabilities"],
              account_caps(c.shared_may_create_top_level))
        << c.name;
  }
}

}  // namespace
}  // namespace workspace::testing
