// Text searches answered by walking the result order and checking stretches
// of rows against the search index give exactly the rows, order and windows
// of reading every match and sorting it.

#include <gtest/gtest.h>

#include <filesystem>

#include "mail/mail_store.h"
#include "mail/query.h"
#include "mime/build.h"
#include "store/database.h"
#include "util/crypto.h"

namespace workspace::mail {
namespace {

// Builds one temporary mailbox of 600 generated messages, then runs the same searches through it
// under different text plans and compares the outcomes. The materialize plan serves as the
// reference: the walk plan, forced or chosen automatically, has to return the same ids. The word
// frequencies, folders, keywords and dates all follow from the message index i, so a change to the
// generator shifts how many messages each search matches. The tests share the database and only
// query it, so they can run in any order.
constexpr int kMessages = 600;

class TextSearchPlans : public ::testing::Test {
 protected:
  // Runs once for the whole suite. The random part of the path keeps concurrent runs from sharing
  // a database file.
  static void SetUpTestSuite() {
    path_ =
        std::filesystem::temp_directory_path() / ("text-search-" + crypto::random_id(8) + ".db");
    db_ = std::make_unique<Database>(path_);
    apply_migrations(*db_);
    store_ = std::make_unique<MailStore>(
        *db_, [](const std::string&, const std::vector<std::string>&) {},
        [](const std::string&, const std::string&) {});
    // Has to come before the inbox lookup, whose optional result is dereferenced without a check.
    store_->ensure_account(kAccount);
    inbox_ = *store_->mailbox_by_role(kAccount, "inbox");
    other_ = store_->create_mailbox(kAccount, "Projects", std::nullopt);
    // Common words in every message, rarer ones in some; received times
    // repeat (ties) and run against the order of arrival.
    static const char* kTopics[] = {"budget", "budgets", "meeting", "invoice", "travel"};
    // One transaction spans the whole fill, so the 600 messages are not left half written if one
    // of them throws.
    db_->transaction([&] {
      for (int i = 0; i < kMessages; ++i) {
        mime::OutgoingMessage m;
        m.from = {"Sender " + std::to_string(i % 7), "s" + std::to_string(i % 7) + "@x.example"};
        m.to = {{"", "me@x.example"}};
        const std::string topic = kTopics[i % 5];
        m.subject = (i % 4 ? "About the " : "Re: ") + topic + " " + std::to_string(i);
        // Even i get "lunch" and odd i their topic, so "lunch" stands in 300 bodies and in no
        // subject, while the topic is in every subject. "rareword" lands in 55 messages (i = 0,
        // 11, ... 594) and "café" in 47.
        m.text = "Common words about the " + std::string(i % 3 ? "community" : "commit") +
                 (i % 11 == 0 ? " rareword" : "") + (i % 13 == 0 ? " café" : "") + " " +
                 (i % 2 ? topic : "lunch") + ".";
        // Only 97 distinct minutes exist for 600 messages, so ties are certain: i = 1 and i = 98
        // both give 37 * 60 = 2220 seconds past the base. Both plans must break such ties alike.
        m.date = 1'700'000'000 + ((i * 37) % 97) * 60;
        m.message_id = "m" + std::to_string(i) + "@x.example";
        NewEmail e;
        e.raw = mime::build_message(m);
        e.mailbox_ids = {i % 3 ? inbox_ : other_};
        if (i % 4 == 1) e.keywords.insert("$seen");
        e.received_at = m.date;
        // Every ninth message gets a receipt time at or below the base, earlier the later it was
        // added: i = 9 gives 1'699'999'991. For these, receivedAt and the date header differ.
        if (i % 9 == 0) e.received_at = 1'700'000'000 - i;  // a few ahead of the rest
        store_->add_email(kAccount, e);
      }
    });
  }

  static void TearDownTestSuite() {
    // The store was built on a reference to the database, so it goes first. The database is then
    // closed before its file and the -wal and -shm companions are removed; a companion that does
    // not exist is no error.
    store_.reset();
    db_.reset();
    for (const char* suffix : {"", "-wal", "-shm"})
      std::filesystem::remove(path_.string() + suffix);
  }

  // Passes no QueryCache, so the second plan of a comparison cannot be answered from a result the
  // first one left behind.
  static QueryWindow run(const Json& filter, const Json& sort, QueryWindowSpec window,
                         TextPlan plan, bool collapse = false) {
    QuerySpec asked;
    asked.account_id = kAccount;
    asked.filter = filter;
    asked.sort = sort;
    asked.collapse_threads = collapse;
    EmailQueryPlan query(asked);
    window.text_plan = plan;
    return run_query(*db_, query, window);
  }

  static QueryWindowSpec at(std::int64_t position, std::int64_t limit, bool total = false) {
    QueryWindowSpec w;
    w.position = position;
    w.limit = limit;
    w.want_total = total;
    return w;
  }

  static constexpr const char* kAccount = "acc-text";
  static inline std::filesystem::path path_;
  static inline std::unique_ptr<Database> db_;
  static inline std::unique_ptr<MailStore> store_;
  static inline std::string inbox_, other_;
};

TEST_F(TextSearchPlans, BothPlansGiveTheSameWindows) {
  const Json newest = nullptr;
  const Json by_size = Json::parse(R"([{"property": "size", "isAscending": true}])");
  const Json by_subject =
      Json::parse(R"([{"property": "subject"}, {"property": "receivedAt", "isAscending": false}])");
  const Json oldest = Json::parse(R"([{"property": "receivedAt", "isAscending": true}])");
  struct Case {
    const char* name;
    Json filter;
    Json sort;
    // False means that even a forced TextPlan::walk is expected to fall back to reading every
    // match, as with text under OR or NOT, where text_conditions() is empty.
    bool walks;  // the walk plan applies
  };
  const std::vector<Case> cases = {
      {"frequent words", {{"text", "about the"}}, newest, true},
      {"frequent and rarer", {{"text", "common budget"}}, newest, true},
      {"prefix of several words", {{"text", "comm"}}, newest, true},
      {"prefix of two words", {{"text", "budget"}}, oldest, true},
      {"upper case", {{"text", "ABOUT Common"}}, by_size, true},
      {"rare word", {{"text", "rareword"}}, newest, true},
      {"word nobody wrote", {{"text", "common zebra"}}, newest, true},
      {"subject only", {{"subject", "about"}}, by_subject, true},
      {"body only", {{"body", "lunch"}}, newest, true},
      {"subject word not in subjects", {{"subject", "lunch"}}, newest, true},
      {"text and subject", {{"text", "common"}, {"subject", "meeting"}}, newest, true},
      {"with a folder", {{"inMailbox", "other"}, {"text", "about"}}, newest, true},
      {"with a keyword", Json::parse(R"({"operator": "AND", "conditions": [{"hasKeyword": "$seen"},
                    {"text": "words"}, {"operator": "AND", "conditions": [{"body": "travel"}]}]})"),
       by_size, true},
      {"with an address", {{"from", "sender 3"}, {"text", "common"}}, newest, true},
      {"under OR", Json::parse(R"({"operator": "OR", "conditions": [{"text": "rareword"},
                    {"text": "invoice"}]})"),
       newest, false},
      {"under NOT", Json::parse(R"({"operator": "NOT", "conditions": [{"text": "community"}]})"),
       newest, false},
      {"accented word", {{"text", "cafe"}}, newest, true},
      {"word with accents typed", {{"text", "café"}}, newest, true},
      {"accents typed in upper case", {{"text", "CAFÉ about"}}, oldest, true},
      {"word the index cuts in two", {{"text", "l'café"}}, newest, false},
      {"word with punctuation", {{"text", "re:"}}, newest, true},
  };
  struct Window {
    std::int64_t position;
    std::int64_t limit;
  };
  // Covers the start, the middle, a stretch crossing the end of smaller results, a count from the
  // end, a start past all 600 messages, and a limit of zero. Position 250 with limit 100 needs 350
  // matches, more than a first stretch of kTextWalkFirstStretch (128) rows can supply.
  const std::vector<Window> windows = {{0, 10},  {0, 60},    {37, 25}, {250, 100},
                                       {-5, 10}, {5000, 10}, {0, 0}};
  for (const Case& c : cases) {
    // The cases are const and "other" in the table is only a placeholder, so the folder id goes
    // into a copy.
    Json filter = c.filter;
    // Folder ids are only known now.
    if (filter.contains("inMailbox")) filter["inMailbox"] = other_;
    for (const Window& w : windows) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(w.position) + "+" +
                   std::to_string(w.limit));
      QueryWindowSpec window = at(w.position, w.limit, true);
      QueryWindow read = run(filter, c.sort, window, TextPlan::materialize);
      QueryWindow walked = run(filter, c.sort, window, TextPlan::walk);
      EXPECT_FALSE(read.text_walked);
      // Checked for empty windows too: position 5000 and limit 0 must still report the walk. With
      // 600 rows the walk stays far below kTextWalkMaxRows, so that cap cannot turn it into a
      // fallback.
      EXPECT_EQ(walked.text_walked, c.walks);
      EXPECT_EQ(walked.ids, read.ids);
      EXPECT_EQ(walked.position, read.position);
      EXPECT_EQ(walked.total, read.total);
    }
    // Anchors and collapsed threads read the whole order either way.
    QueryWindowSpec all = at(0, kMaxQueryLimit);
    // kMaxQueryLimit (1000) exceeds the 600 messages, so this one window holds the entire result.
    auto full = run(filter, c.sort, all, TextPlan::materialize).ids;
    if (full.size() > 6) {
      QueryWindowSpec anchored = at(0, 5);
      anchored.anchor = full[3];
      // Anchor index 3 with offset -2 starts the window at index 1, and limit 5 ends it at index
      // 5, hence the range from begin() + 1 to begin() + 6.
      anchored.anchor_offset = -2;
      EXPECT_EQ(run(filter, c.sort, anchored, TextPlan::walk).ids,
                std::vector<std::string>(full.begin() + 1, full.begin() + 6));
    }
    QueryWindowSpec first = at(0, 20);
    EXPECT_EQ(run(filter, c.sort, first, TextPlan::walk, true).ids,
              run(filter, c.sort, first, TextPlan::materialize, true).ids);
  }
}

// Leaves the choice to TextPlan::automatic. "about", "the", "common" and "words" occur in all 600
// bodies, above kFrequentWordOccurrences (256); "rareword" occurs in 55, and one such word is
// enough to rule the walk out. "comm" stands for common, community and commit, well within
// kWordExpansionsMax.
TEST_F(TextSearchPlans, OnlySearchesOfFrequentWordsWalk) {
  QueryWindowSpec window = at(0, 30);
  struct Case {
    const char* text;
    bool walks;
  };
  for (const Case& c : {Case{"about the", true}, Case{"common words", true},
                        Case{"about rareword", false}, Case{"comm", true}}) {
    SCOPED_TRACE(c.text);
    Json filter = {{"text", c.text}};
    QueryWindow chosen = run(filter, nullptr, window, TextPlan::automatic);
    EXPECT_EQ(chosen.text_walked, c.walks);
    EXPECT_EQ(chosen.ids, run(filter, nullptr, window, TextPlan::materialize).ids);
    // Keeps the comparison from passing on two empty or short lists; even the rare search has 55
    // matches for its 30 places.
    EXPECT_EQ(chosen.ids.size(), 30u);
  }
}

TEST_F(TextSearchPlans, AWindowPastTheEndOfTheMatchesIsEmpty) {
  Json filter = {{"text", "about the"}};
  QueryWindowSpec window = at(kMessages + 10, 20);
  for (TextPlan plan : {TextPlan::materialize, TextPlan::walk}) {
    QueryWindow w = run(filter, nullptr, window, plan);
    EXPECT_TRUE(w.ids.empty());
    // The asked position, 610, comes back as it was and is not pulled back to the 600 matches.
    EXPECT_EQ(w.position, kMessages + 10);
  }
}

}  // namespace
}  // namespace workspace::mail
