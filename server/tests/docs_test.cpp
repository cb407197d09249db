// The documents store over real HTTP: each user reads and changes only their
// own documents, blocks come back exactly as sent, and bad or oversized
// documents are refused with a detail, leaving the stored one as it was.
#include <gtest/gtest.h>

#include "docs/doc_store.h"
#include "settings_fixture.h"

namespace workspace::testing {
namespace {

using Json = nlohmann::json;

// The tests call the /docs routes as one of the fixture's accounts and read back with GET, after
// refusals as well as after changes, to see what is stored. send() turns an answer into a status
// and a parsed body, and create() builds on it to supply the id from which later paths are made.
// Where the order in time matters, a test moves clock_ on between two requests. The last test
// deletes a user inside the application and looks at the table itself.
class Docs : public SettingsFixture {
 protected:
  // Status and parsed body for any method; DELETE included.
  std::pair<int, Json> send(const Account& as, const std::string& method, const std::string& path,
                            const std::string& body = "") {
    auto c = client();
    // The body is used for PUT and POST only, and a method other than the three named goes out as
    // POST.
    httplib::Result res = method == "GET"      ? c.Get(path, auth(as))
                          : method == "DELETE" ? c.Delete(path, auth(as))
                          : method == "PUT"    ? c.Put(path, auth(as), body, "application/json")
                                               : c.Post(path, auth(as), body, "application/json");
    // Status 0 means that no response came at all, and it equals none of the expected codes.
    if (!res) return {0, nullptr};
    // Parsing with exceptions off turns an answer that is not JSON into a discarded value, so the
    // test can still report the status.
    return {res->status, Json::parse(res->body, nullptr, false)};
  }
  // Serialises a Json body. The overload taking text stays separate so that a test can also send
  // text that is not valid JSON.
  std::pair<int, Json> send(const Account& as, const std::string& method, const std::string& path,
                            const Json& body) {
    return send(as, method, path, body.dump());
  }

  // EXPECT is used because a fatal ASSERT needs a function returning void. After a failure the id
  // is empty if the answer has none.
  std::string create(const Account& as, const std::string& title) {
    auto [status, body] = send(as, "POST", "/docs", Json{{"title", title}});
    EXPECT_EQ(status, 201) << body.dump();
    return body.value("id", "");
  }
};

TEST_F(Docs, CreateSaveReadListAndDelete) {
  auto [status, created] = send(bob_, "POST", "/docs", Json{{"title", "Plan"}});
  ASSERT_EQ(status, 201) << created.dump();
  std::string id = created["id"];
  EXPECT_EQ(created["title"], "Plan");
  EXPECT_EQ(created["blocks"], Json::array());
  EXPECT_EQ(created["createdAt"], created["updatedAt"]);
  EXPECT_EQ(created["createdAt"].get<std::string>().size(), 24u);  // 2026-12-18T09:40:00.000Z

  // Blocks are stored as given, whatever their members.
  Json blocks = Json::array({{{"type", "heading"}, {"text", "Q1 — «goals»"}, {"level", 1}},
                             {{"type", "list"}, {"items", {"a", "b"}}, {"extra", nullptr}}});
  // Moves time on so that updatedAt can come out later than createdAt.
  clock_->advance(60);
  auto [saved_status, saved] =
      send(bob_, "PUT", "/docs/" + id, Json{{"title", "Plan v2"}, {"blocks", blocks}});
  ASSERT_EQ(saved_status, 200) << saved.dump();
  auto [got_status, got] = send(bob_, "GET", "/docs/" + id);
  ASSERT_EQ(got_status, 200);
  EXPECT_EQ(got["title"], "Plan v2");
  EXPECT_EQ(got["blocks"], blocks);
  EXPECT_EQ(got["createdAt"], created["createdAt"]);
  // Comparing as text works because the timestamps have a fixed width and run from year down to
  // milliseconds, so alphabetical order is time order.
  EXPECT_GT(got["updatedAt"].get<std::string>(), got["createdAt"].get<std::string>());

  // The list carries no blocks and puts the latest change first.
  std::string other = create(bob_, "Notes");
  // Counting from the first creation, "Plan" was saved at 60 and "Notes" created at 60; this step
  // puts the next save at 120. The older document therefore has to move to the front, which an
  // order by creation would not give.
  clock_->advance(60);
  ASSERT_EQ(send(bob_, "PUT", "/docs/" + id, Json{{"title", "Plan v3"}, {"blocks", blocks}}).first,
            200);
  auto [list_status, list] = send(bob_, "GET", "/docs");
  ASSERT_EQ(list_status, 200);
  ASSERT_EQ(list["documents"].size(), 2u);
  EXPECT_EQ(list["documents"][0]["id"], id);
  EXPECT_EQ(list["documents"][1]["id"], other);
  for (const Json& d : list["documents"]) {
    EXPECT_FALSE(d.contains("blocks")) << d.dump();
    EXPECT_TRUE(d.contains("createdAt") && d.contains("updatedAt") && d.contains("title"));
  }

  auto [deleted, answer] = send(bob_, "DELETE", "/docs/" + id);
  EXPECT_EQ(deleted, 200);
  EXPECT_EQ(answer, Json::object());
  EXPECT_EQ(send(bob_, "GET", "/docs/" + id).first, 404);
  // A second delete gets 404, like reading a document that is gone.
  EXPECT_EQ(send(bob_, "DELETE", "/docs/" + id).first, 404);
  EXPECT_EQ(send(bob_, "GET", "/docs").second["documents"].size(), 1u);
}

TEST_F(Docs, AnotherUsersDocumentIsNotThere) {
  std::string id = create(bob_, "Bob's");
  ASSERT_EQ(send(bob_, "PUT", "/docs/" + id, Json{{"title", "Bob's"}, {"blocks", {1, 2}}}).first,
            200);
  struct Case {
    const char* name;
    const Account* as;
    std::string method;
    std::string path;
  };
  // Someone else's document is answered like an id that nobody has, with 404 and not a refusal
  // that would confirm it exists. That holds for the tenant's administrator too. The last row
  // shows that PUT does not create a document under an id the caller picked.
  const Case cases[] = {
      {"same tenant reads", &alice_, "GET", "/docs/" + id},
      {"same tenant saves", &alice_, "PUT", "/docs/" + id},
      {"same tenant deletes", &alice_, "DELETE", "/docs/" + id},
      {"administrator reads", &carol_, "GET", "/docs/" + id},
      {"other tenant reads", &eve_, "GET", "/docs/" + id},
      {"other tenant saves", &eve_, "PUT", "/docs/" + id},
      {"other tenant deletes", &eve_, "DELETE", "/docs/" + id},
      {"guessed id", &bob_, "GET", "/docs/aaaaaaaaaaaaaaaaaaaa"},
      {"guessed id saved", &bob_, "PUT", "/docs/aaaaaaaaaaaaaaaaaaaa"},
  };
  // A well-formed body, so a PUT cannot fail over its content and the 404 has to come from the
  // lookup.
  Json theirs{{"title", "Mine now"}, {"blocks", Json::array()}};
  for (const auto& c : cases) {
    auto [status, body] = send(*c.as, c.method, c.path, c.method == "PUT" ? theirs.dump() : "");
    EXPECT_EQ(status, 404) << c.name << ": " << body.dump();
    EXPECT_TRUE(body.contains("detail")) << c.name;
  }
  for (const Account* other : {&alice_, &carol_, &eve_})
    EXPECT_EQ(send(*other, "GET", "/docs").second["documents"], Json::array()) << other->email;
  // Read by the owner after the others' saves and deletes, to show that none of them took effect
  // behind its 404.
  auto [status, still] = send(bob_, "GET", "/docs/" + id);
  ASSERT_EQ(status, 200);
  EXPECT_EQ(still["title"], "Bob's");
  EXPECT_EQ(still["blocks"], Json::array({1, 2}));

  // Without a token nothing is answered.
  auto c = client();
  auto res = c.Get("/docs");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 401);
}

TEST_F(Docs, BadInputIsRefusedWithADetailAndChangesNothing) {
  std::string id = create(bob_, "Kept");
  Json kept_blocks = Json::array({"x"});
  ASSERT_EQ(
      send(bob_, "PUT", "/docs/" + id, Json{{"title", "Kept"}, {"blocks", kept_blocks}}).first,
      200);
  struct Case {
    const char* name;
    std::string method;  // POST creates, PUT saves the kept document
    std::string body;
    int status;
    const char* detail;
  };
  // One byte over the limit; with a plain ASCII letter, bytes and characters are the same number.
  const std::string long_title(docs::kMaxTitleBytes + 1, 't');
  // Blocks just over the cap, and a document just under it.
  const std::size_t room = docs::kMaxDocumentBytes - std::string("K").size() - 4;  // ["…"]
  // The last column is a word the detail must contain; an empty one matches any detail. Wrong form
  // gets 400 and excess size 413. Blocks are required when saving, while creating works with a
  // title alone.
  const Case cases[] = {
      {"no title", "POST", R"({})", 400, "title"},
      {"title not text", "POST", R"({"title": 7})", 400, "title"},
      {"blocks not a list", "POST", R"({"title": "a", "blocks": {"a": 1}})", 400, "blocks"},
      {"save without blocks", "PUT", R"({"title": "a"})", 400, "blocks"},
      {"save blocks as text", "PUT", R"({"title": "a", "blocks": "[]"})", 400, "blocks"},
      {"title too long", "PUT", Json{{"title", long_title}, {"blocks", Json::array()}}.dump(), 400,
       "title"},
      {"not JSON", "PUT", R"({"title": )", 400, ""},
      {"a list body", "POST", R"([1, 2])", 400, ""},
      {"document over the cap", "PUT",
       Json{{"title", "K"}, {"blocks", {std::string(room + 1, 'b')}}}.dump(), 413, "large"},
      {"new document over the cap", "POST",
       Json{{"title", "K"}, {"blocks", {std::string(room + 1, 'b')}}}.dump(), 413, "large"},
  };
  for (const auto& c : cases) {
    auto [status, body] = send(bob_, c.method, c.method == "PUT" ? "/docs/" + id : "/docs", c.body);
    EXPECT_EQ(status, c.status) << c.name << ": " << body.dump();
    // Fatal, because value() on the next line throws if the body is not an object.
    ASSERT_TRUE(body.is_object()) << c.name;
    EXPECT_NE(body.value("detail", "").find(c.detail), std::string::npos)
        << c.name << ": " << body.dump();
  }
  auto [status, still] = send(bob_, "GET", "/docs/" + id);
  EXPECT_EQ(still["title"], "Kept");
  EXPECT_EQ(still["blocks"], kept_blocks);
  // Still one document, so the refused POST requests created nothing.
  EXPECT_EQ(send(bob_, "GET", "/docs").second["documents"].size(), 1u);

  // Exactly at the cap is kept.
  Json at_cap{{"title", "K"}, {"blocks", {std::string(room, 'b')}}};
  // Checks the arithmetic behind room before the server is asked, so a wrong sum here is not
  // mistaken for a wrong limit there.
  ASSERT_EQ(at_cap["title"].get<std::string>().size() + at_cap["blocks"].dump().size(),
            docs::kMaxDocumentBytes);
  auto [cap_status, cap_body] = send(bob_, "PUT", "/docs/" + id, at_cap);
  EXPECT_EQ(cap_status, 200) << cap_body.dump();
  EXPECT_EQ(send(bob_, "GET", "/docs/" + id).second["blocks"], at_cap["blocks"]);
}

TEST_F(Docs, DeletingAUserDropsTheirDocuments) {
  create(bob_, "One");
  create(alice_, "Two");
  // Goes to the application directly, as no /docs route removes a user.
  app().delete_user(bob_.id);
  // The query has no user filter, so a leftover row of bob's would make it two. Alice's remaining
  // row shows that the deletion reached only the one user.
  auto rows = app().db().query("SELECT user_id FROM documents");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].text(0), alice_.id);
}

}  // namespace
}  // namespace workspace::testing
