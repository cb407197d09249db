#pragma once

// The e-mail query language (RFC 8621 Email/query): filter trees of any
// depth, sorts, thread collapsing, windows by position or anchor, counted
// totals, and where given e-mails sit in the result (for queryChanges).
//
//   EmailQueryPlan plan({.account_id = a, .filter = f, .sort = s});  // throws QueryError
//   QueryWindow w = run_query(db, plan, {.position = 0, .limit = 60});

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "store/database.h"

namespace workspace::mail {

using Json = nlohmann::json;

inline constexpr int kMaxFilterDepth = 64;
inline constexpr std::size_t kMaxFilterConditions = 1000;
inline constexpr std::int64_t kMaxQueryLimit = 1000;
inline constexpr std::int64_t kDefaultQueryLimit = 256;
// Windows starting this deep (and anchors) read the whole result once and
// keep it, so the next windows of the same query cost no walk.
inline constexpr std::int64_t kCachedFromPosition = 500;
inline constexpr std::size_t kQueryCacheEntries = 16;
inline constexpr std::size_t kQueryCacheMaxIds = 4'000'000;  // over all entries
// Up to this many e-mails are placed in a result by counting the rows before
// each (a walk of the folder's date index from the top to the e-mail; with
// other sorts a scan of the account); more are placed by one walk of the
// ordered result.
inline constexpr std::size_t kLocateByCountMax = 64;
inline constexpr std::size_t kLocateByScanMax = 4;
// Text searches whose every word occurs often in the account's mail walk the
// result order and check stretches of rows against the search index, instead
// of reading every match and sorting it; searches with a rare word keep the
// latter. A word is often when it occurs at least kFrequentWordOccurrences
// times; a prefix stands for at most kWordExpansionsMax words of the index
// (more: no walk). A stretch holds between kTextWalkFirstStretch and
// kTextWalkMaxStretch rows, as many as the matches so far say the rest of
// the window needs; after kTextWalkMaxRows rows walked (or matches read)
// without filling the window the search reads every match instead.
inline constexpr std::int64_t kFrequentWordOccurrences = 256;
inline constexpr std::size_t kWordExpansionsMax = 16;
inline constexpr std::int64_t kTextWalkFirstStretch = 128;
inline constexpr std::int64_t kTextWalkMaxStretch = 4096;
inline constexpr std::int64_t kTextWalkMaxRows = 20000;
// Sort properties, in the order the session announces them.
inline constexpr const char* kEmailSortOptions[] = {"receivedAt", "sentAt",  "size",      "from",
                                                    "to",         "subject", "hasKeyword"};

// A refused query; `type` is the JMAP error type (invalidArguments,
// unsupportedFilter, unsupportedSort, anchorNotFound).
class QueryError : public std::runtime_error {
 public:
  QueryError(std::string type, const std::string& description)
      : std::runtime_error(description), type_(std::move(type)) {}
  const std::string& type() const { return type_; }

 private:
  std::string type_;
};

struct QuerySpec {
  std::string account_id;
  Json filter;  // FilterOperator or FilterCondition; null = every e-mail
  Json sort;    // list of Comparators; null = newest first
  bool collapse_threads = false;
  std::vector<std::string> folders;  // non-empty: only e-mails in these folders
};

// How a window of a text search is found (see kFrequentWordOccurrences);
// tests force one plan or the other to compare them.
enum class TextPlan { automatic, materialize, walk };

struct QueryWindowSpec {
  std::int64_t position = 0;  // negative counts from the end
  std::optional<std::string> anchor;
  std::int64_t anchor_offset = 0;
  std::int64_t limit = kDefaultQueryLimit;
  bool want_total = false;
  TextPlan text_plan = TextPlan::automatic;
};

struct QueryWindow {
  std::vector<std::string> ids;
  std::int64_t position = 0;
  std::optional<std::int64_t> total;
  bool text_walked = false;  // found by walking the order and checking the index
};

// Whole results of recent queries, each valid while its account's change
// sequence has not moved (every change to an e-mail, its folders, keywords or
// thread moves it).
class QueryCache {
 public:
  using Ids = std::shared_ptr<const std::vector<std::int64_t>>;
  Ids find(const std::string& key, std::int64_t seq);
  void put(const std::string& key, std::int64_t seq, Ids ids);

 private:
  struct Entry {
    std::int64_t seq = 0;
    Ids ids;
    std::uint64_t used = 0;
  };
  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
  std::uint64_t clock_ = 0;
};

class EmailQueryPlan {
 public:
  explicit EmailQueryPlan(const QuerySpec& asked);

  bool collapse_threads() const { return collapse_; }
  // Email/queryChanges can follow this query.
  // (Not when collapsing threads or when a condition looks at other messages
  // of the thread: their changes would move this one without a record.)
  bool can_calculate_changes() const { return !collapse_ && !thread_conditions_; }
  // Filter and sort look only at what never changes on a message, so an
  // e-mail's place in the result moves only when others arrive or leave.
  bool immutable() const { return immutable_; }
  const std::string& account() const { return account_; }
  // The rows come in order from a folder's (folder, receivedAt) index.
  bool folder_by_date() const { return folder_by_date_; }
  // Names the query (account, filter, sort, collapsing) for the result cache.
  const std::string& cache_key() const { return cache_key_; }
  // The number of results before the e-mail (which must match the filter).
  std::int64_t count_before(Database& db, std::int64_t email_id) const;
  // The folder whose counters give the total (the filter is that folder alone).
  std::optional<std::int64_t> counter_mailbox() const { return counter_mailbox_; }

  // SELECT e.id, e.thread_id ... in result order; `extra` is ANDed to the filter.
  std::unique_ptr<Statement> ordered(Database& db, const std::string& extra = "",
                                     const std::vector<DbValue>& extra_params = {},
                                     const std::string& tail = "",
                                     const std::vector<DbValue>& tail_params = {}) const;
  // SELECT e.id of the given ids (a JSON array) that match, found by id.
  std::unique_ptr<Statement> matching(Database& db, const std::string& ids_json) const;
  std::unique_ptr<Statement> select(Database& db, const std::string& what, const std::string& extra,
                                    const std::vector<DbValue>& extra_params) const;

  // A text condition of the filter: its column (empty: every column) and words.
  struct TextCondition {
    std::string column;
    std::vector<std::string> words;
  };
  // The filter's text conditions, when every one of them is ANDed at the top
  // of the filter (not under OR or NOT); empty otherwise.
  const std::vector<TextCondition>& text_conditions() const { return text_conditions_; }
  // Like ordered(), with the text conditions left out (see text_conditions).
  std::unique_ptr<Statement> ordered_without_text(Database& db) const;

 private:
  std::string from_;  // FROM ... WHERE (driver and account)
  std::vector<DbValue> from_params_;
  std::string account_;
  std::string where_;  // the filter and the folder scope
  std::vector<DbValue> where_params_;
  std::vector<TextCondition> text_conditions_;
  std::string where_without_text_;
  std::vector<DbValue> where_without_text_params_;
  std::string order_;
  std::vector<DbValue> order_params_;
  // The sort keys in order, the unique id last, for counting rows before one.
  struct SortKey {
    std::string expr;
    bool ascending = true;
    std::vector<DbValue> params;
  };
  std::vector<SortKey> keys_;
  bool collapse_ = false;
  bool thread_conditions_ = false;
  bool immutable_ = true;
  bool folder_by_date_ = false;
  std::optional<std::int64_t> counter_mailbox_;
  std::string cache_key_;
};

// The window of ids the query asks for. Throws QueryError("anchorNotFound").
// With a cache, deep windows and anchors read from (and fill) it.
QueryWindow run_query(Database& db, const EmailQueryPlan& plan, const QueryWindowSpec& window,
                      QueryCache* cache = nullptr);
// The number of results (threads when collapsing).
std::int64_t count_query(Database& db, const EmailQueryPlan& plan);
// For each of `email_ids` that the query matches, its index in the result.
std::map<std::int64_t, std::int64_t> locate_in_query(Database& db, const EmailQueryPlan& plan,
                                                     const std::vector<std::int64_t>& email_ids,
                                                     QueryCache* cache = nullptr);

}  // namespace workspace::mail
