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

struct QueryWindowSpec {
  std::int64_t position = 0;  // negative counts from the end
  std::optional<std::string> anchor;
  std::int64_t anchor_offset = 0;
  std::int64_t limit = kDefaultQueryLimit;
  bool want_total = false;
};

struct QueryWindow {
  std::vector<std::string> ids;
  std::int64_t position = 0;
  std::optional<std::int64_t> total;
};

class EmailQueryPlan {
 public:
  explicit EmailQueryPlan(const QuerySpec& spec);

  bool collapse_threads() const { return collapse_; }
  // Email/queryChanges can follow this query.
  // (Not when collapsing threads or when a condition looks at other messages
  // of the thread: their changes would move this one without a record.)
  bool can_calculate_changes() const { return !collapse_ && !thread_conditions_; }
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

 private:
  std::string from_;  // FROM ... WHERE (driver and account)
  std::vector<DbValue> from_params_;
  std::string account_;
  std::string where_;  // the filter and the folder scope
  std::vector<DbValue> where_params_;
  std::string order_;
  std::vector<DbValue> order_params_;
  bool collapse_ = false;
  bool thread_conditions_ = false;
  std::optional<std::int64_t> counter_mailbox_;
};

// The window of ids the spec asks for. Throws QueryError("anchorNotFound").
QueryWindow run_query(Database& db, const EmailQueryPlan& plan, const QueryWindowSpec& window);
// The number of results (threads when collapsing).
std::int64_t count_query(Database& db, const EmailQueryPlan& plan);
// For each of `email_ids` that the query matches, its index in the result.
std::map<std::int64_t, std::int64_t> locate_in_query(Database& db, const EmailQueryPlan& plan,
                                                     const std::vector<std::int64_t>& email_ids);

}  // namespace workspace::mail
