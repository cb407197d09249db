// The e-mail query language: validation, compilation to one prepared
// statement, and windows over its result.

#include "mail/query.h"

#include <algorithm>
#include <set>
#include <unordered_set>

#include "mail/mail_store.h"
#include "mail/store_util.h"

namespace workspace::mail {

namespace {

// Compiles a JSON filter and sort into one SQL plan, then reads windows, counts and positions from
// it. The EmailQueryPlan constructor checks the sort, runs FilterCompiler over the filter and
// chooses which table to walk; run_query then takes the cheapest path that fits: a cached id list,
// a walk that checks text in stretches, LIMIT and OFFSET, or stepping through the ordered rows.
// SQL text and parameters are built side by side, so values must be bound in the order their
// placeholders appear. Cached lists are tied to the account's change sequence and are dropped when
// it moves.
struct Sql {
  std::string text;
  std::vector<DbValue> params;
};

[[noreturn]] void invalid(const std::string& what) { throw QueryError("invalidArguments", what); }

std::string need_string(const Json& v, const std::string& name) {
  if (!v.is_string()) invalid("filter " + name + " must be a string.");
  return v.get<std::string>();
}

std::string need_keyword(const Json& v, const std::string& name) {
  auto k = normalize_keyword(need_string(v, name));
  if (!k) invalid("filter " + name + " is not a valid keyword.");
  return *k;
}

std::int64_t need_size(const Json& v, const std::string& name) {
  if (!v.is_number_integer() || v.get<std::int64_t>() < 0)
    invalid("filter " + name + " must be a non-negative integer.");
  return v.get<std::int64_t>();
}

std::int64_t need_date(const Json& v, const std::string& name) {
  if (!v.is_string()) invalid("filter " + name + " must be a UTCDate string.");
  auto t = parse_utc_date(v.get<std::string>());
  if (!t) invalid("filter " + name + " must be a UTCDate such as 2024-09-03T09:12:00Z.");
  return *t;
}

std::int64_t mailbox_number(const std::string& id) {
  auto n = parse_id(id, 'b');
  return n ? *n : -1;  // an unknown id matches nothing
}

// A full-text condition on the account's own search table.
void text_match(Sql& out, const std::string& account, const std::string& column,
                const std::string& text) {
  std::string terms = detail::fts_terms(text);
  // Text that yields no search terms compiles to a constant false without a parameter, so it
  // matches nothing, and under NOT it excludes nothing.
  if (terms.empty()) {
    out.text += "0";
    return;
  }
  // The parentheses make the column apply to the whole expression: column subject with terms T
  // gives subject : (T).
  std::string expr = column.empty() ? terms : column + " : (" + terms + ")";
  // A table name cannot be bound as a parameter, so it is quoted and placed in the SQL text.
  const std::string table = "\"" + detail::text_table(account) + "\"";
  out.text += "e.id IN (SELECT rowid FROM " + table + " WHERE " + table + " MATCH ?)";
  out.params.emplace_back(expr);
}

void address_match(Sql& out, const std::string& field, const std::string& text) {
  // instr() takes the text literally, so % and _ are not wildcards as they would be in LIKE.
  // COALESCE turns a missing field into an empty string; a NULL result would stay NULL under NOT
  // and wrongly drop the message. The field name goes into the SQL text, so it must come from the
  // fixed names in condition().
  out.text +=
      "instr(lower(COALESCE(json_extract(e.addresses, '$." + field + "'), '')), lower(?)) > 0";
  out.params.emplace_back(text);
}

// The headers kept in columns, for the `header` condition.
void header_match(Sql& out, const Json& v) {
  if (!v.is_array() || v.empty() || v.size() > 2 ||
      !std::all_of(v.begin(), v.end(), [](const Json& x) { return x.is_string(); }))
    invalid("filter header must be [name] or [name, value].");
  std::string name = v[0].get<std::string>();
  // The unsigned char parameter matters: tolower() is undefined for negative values, which bytes
  // above 127 have where char is signed.
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static const std::map<std::string, std::string> kKept = {
      {"subject", "e.subject"},
      {"from", "json_extract(e.addresses, '$.from')"},
      {"to", "json_extract(e.addresses, '$.to')"},
      {"cc", "json_extract(e.addresses, '$.cc')"},
      {"bcc", "json_extract(e.addresses, '$.bcc')"},
      {"reply-to", "json_extract(e.addresses, '$.replyTo')"},
      {"sender", "json_extract(e.addresses, '$.sender')"},
      {"message-id", "json_extract(e.message_ids, '$.messageId')"},
      {"in-reply-to", "json_extract(e.message_ids, '$.inReplyTo')"},
      {"references", "json_extract(e.message_ids, '$.references')"},
      {"list-unsubscribe", "e.list_unsubscribe"},
  };
  auto it = kKept.find(name);
  // A well-formed condition on another header gets its own error type, so a caller can tell it
  // from malformed arguments.
  if (it == kKept.end())
    throw QueryError("unsupportedFilter",
                     "The header condition supports Subject, From, To, Cc, "
                     "Bcc, Reply-To, Sender, Message-ID, In-Reply-To, "
                     "References and List-Unsubscribe.");
  std::string col = "COALESCE(" + it->second + ", '')";
  if (v.size() == 1) {
    // With a name alone the condition tests presence. NULL has already become an empty string, and
    // an empty JSON list counts as absent too.
    out.text += "(" + col + " NOT IN ('', '[]'))";
  } else {
    out.text += "instr(lower(" + col + "), lower(?)) > 0";
    out.params.emplace_back(v[1].get<std::string>());
  }
}

// Walks a filter tree once, appending SQL to the caller's Sql and gathering facts about the filter
// on the way. The node count, flags and lifted conditions are not reset, so one object serves one
// filter.
class FilterCompiler {
 public:
  // `lift_text`: text conditions ANDed at the top compile to 1 and are kept
  // in lifted() instead.
  explicit FilterCompiler(std::string account, bool lift_text = false)
      : account_(std::move(account)), lift_text_(lift_text) {}
  bool thread_conditions() const { return thread_conditions_; }
  // Starts true and is cleared by the first condition on folders or keywords, which can change
  // while the message itself stays the same.
  bool immutable() const { return immutable_; }
  // Every text condition was lifted (none sits under OR or NOT).
  bool all_text_lifted() const { return all_text_lifted_; }
  const std::vector<EmailQueryPlan::TextCondition>& lifted() const { return lifted_; }

  // Depth starts at 0 for the root. Both limits are checked before descending, so recursion and
  // statement size stay bounded; operators count towards the condition limit as well. An exception
  // leaves out partly written, so it must then be discarded.
  void node(const Json& f, int depth, Sql& out, bool top = true) {
    if (!f.is_object()) invalid("filter must be an object.");
    if (depth > kMaxFilterDepth)
      invalid("filter nests deeper than " + std::to_string(kMaxFilterDepth) + " levels.");
    if (++nodes_ > kMaxFilterConditions)
      invalid("filter has more than " + std::to_string(kMaxFilterConditions) + " conditions.");
    if (f.contains("operator")) {
      operator_node(f, depth, out, top);
    } else {
      condition(f, out, top);
    }
  }

 private:
  void operator_node(const Json& f, int depth, Sql& out, bool top) {
    // Extra keys are refused, so a condition placed beside an operator is reported instead of
    // being silently ignored.
    for (auto& [key, value] : f.items())
      if (key != "operator" && key != "conditions")
        invalid("a filter operator has only operator and conditions, not " + key + ".");
    const Json& op = f["operator"];
    if (!op.is_string() || (op != "AND" && op != "OR" && op != "NOT"))
      invalid("filter operator must be AND, OR or NOT.");
    auto c = f.find("conditions");
    if (c == f.end() || !c->is_array()) invalid("filter conditions must be a list.");
    const std::string name = op.get<std::string>();
    if (c->empty()) {
      // An empty AND or NOT is true and an empty OR is false, the neutral values of those
      // operators.
      out.text += name == "OR" ? "0" : "1";
      return;
    }
    // NOT means that none of its conditions hold, so its children are joined with OR inside:
    // conditions a and b become NOT (a OR b).
    out.text += name == "NOT" ? "NOT (" : "(";
    bool first = true;
    for (const Json& child : *c) {
      if (!first) out.text += name == "AND" ? " AND " : " OR ";
      first = false;
      // top survives only through a chain of ANDs. A text condition under OR or NOT cannot be
      // replaced by 1 and checked afterwards without changing what the filter means.
      node(child, depth + 1, out, top && name == "AND");
    }
    out.text += ")";
  }

  // Conditions on what a message's life changes: its folders and keywords.
  inline static const std::set<std::string> kChanging = {"inMailbox",
                                                         "inMailboxOtherThan",
                                                         "hasKeyword",
                                                         "notKeyword",
                                                         "allInThreadHaveKeyword",
                                                         "someInThreadHaveKeyword",
                                                         "noneInThreadHaveKeyword"};

  void text_condition(const std::string& column, const std::string& value, Sql& out, bool top) {
    // Words are wanted only in the lifting pass and at the top; otherwise the list stays empty and
    // the condition is compiled in place.
    auto words = lift_text_ && top ? detail::fts_words(value) : std::vector<std::string>{};
    if (!words.empty()) {
      // The constant 1 keeps the surrounding AND valid while the words wait in lifted_ for the
      // check against the index.
      lifted_.push_back({column, std::move(words)});
      out.text += "1";
      return;
    }
    // A top-level value without words does not clear the flag: text_match() below still writes its
    // condition into the SQL, so the lifted form loses nothing.
    if (!top) all_text_lifted_ = false;
    text_match(out, account_, column, value);
  }

  void condition(const Json& f, Sql& out, bool top) {
    // An empty condition object matches every message, and it must be caught here because the code
    // below would write an empty pair of parentheses.
    if (f.empty()) {
      out.text += "1";
      return;
    }
    out.text += "(";
    bool first = true;
    // Several keys in one object are joined with AND, so {hasKeyword: x, minSize: 10} needs both.
    for (auto& [key, v] : f.items()) {
      if (!first) out.text += " AND ";
      first = false;
      // A new condition that depends on folders or keywords must also be named in kChanging, or
      // the plan would still count as immutable.
      if (kChanging.count(key)) immutable_ = false;
      if (key == "inMailbox") {
        // EXISTS instead of a join keeps one row per message, even when other conditions look at
        // the same membership table.
        out.text +=
            "EXISTS (SELECT 1 FROM email_mailboxes m WHERE m.email_id = e.id AND m.mailbox_id = ?)";
        out.params.emplace_back(mailbox_number(need_string(v, key)));
      } else if (key == "inMailboxOtherThan") {
        if (!v.is_array()) invalid("filter inMailboxOtherThan must be a list of ids.");
        // The ids travel as one JSON array in one parameter, so the statement text is the same for
        // two ids or two hundred.
        Json ids = Json::array();
        for (const Json& id : v) ids.push_back(mailbox_number(need_string(id, key)));
        out.text +=
            "EXISTS (SELECT 1 FROM email_mailboxes m WHERE m.email_id = e.id AND m.mailbox_id NOT "
            "IN (SELECT value FROM json_each(?)))";
        out.params.emplace_back(ids.dump());
      } else if (key == "before") {
        // before excludes its bound and after includes it, so two ranges that meet at one time
        // share no message. The size limits work alike: minSize 100 admits 100, maxSize 100 does
        // not.
        out.text += "e.received_at < ?";
        out.params.emplace_back(need_date(v, key));
      } else if (key == "after") {
        out.text += "e.received_at >= ?";
        out.params.emplace_back(need_date(v, key));
      } else if (key == "minSize") {
        out.text += "e.size >= ?";
        out.params.emplace_back(need_size(v, key));
      } else if (key == "maxSize") {
        out.text += "e.size < ?";
        out.params.emplace_back(need_size(v, key));
      } else if (key == "allInThreadHaveKeyword") {
        thread_conditions_ = true;
        // Written as a double negative: no message of the thread may lack the keyword. In a thread
        // of three where two have it, the inner query finds the third and the condition is false.
        out.text +=
            "NOT EXISTS (SELECT 1 FROM emails t WHERE t.thread_id = e.thread_id AND NOT EXISTS "
            "(SELECT 1 FROM email_keywords k WHERE k.email_id = t.id AND k.keyword = ?))";
        out.params.emplace_back(need_keyword(v, key));
      } else if (key == "someInThreadHaveKeyword" || key == "noneInThreadHaveKeyword") {
        thread_conditions_ = true;
        // The two keys differ only in this word; the subquery and its parameter are shared.
        out.text += key == "noneInThreadHaveKeyword" ? "NOT EXISTS" : "EXISTS";
        out.text +=
            " (SELECT 1 FROM emails t JOIN email_keywords k ON k.email_id = t.id AND k.keyword = "
            "? WHERE t.thread_id = e.thread_id)";
        out.params.emplace_back(need_keyword(v, key));
      } else if (key == "hasKeyword" || key == "notKeyword") {
        out.text += key == "notKeyword" ? "NOT EXISTS" : "EXISTS";
        out.text += " (SELECT 1 FROM email_keywords k WHERE k.email_id = e.id AND k.keyword = ?)";
        out.params.emplace_back(need_keyword(v, key));
      } else if (key == "hasAttachment") {
        if (!v.is_boolean()) invalid("filter hasAttachment must be true or false.");
        out.text += "e.has_attachment = ?";
        out.params.emplace_back(static_cast<std::int64_t>(v.get<bool>() ? 1 : 0));
      } else if (key == "text") {
        text_condition("", need_string(v, key), out, top);
      } else if (key == "subject" || key == "body") {
        text_condition(key, need_string(v, key), out, top);
      } else if (key == "from" || key == "to" || key == "cc" || key == "bcc") {
        address_match(out, key, need_string(v, key));
      } else if (key == "header") {
        header_match(out, v);
      } else {
        // Unknown names are refused rather than skipped, since dropping a condition would widen
        // the result.
        throw QueryError("unsupportedFilter", "Unsupported filter condition " + key + ".");
      }
    }
    out.text += ")";
  }

  std::string account_;
  bool lift_text_ = false;
  std::size_t nodes_ = 0;
  bool thread_conditions_ = false;
  bool immutable_ = true;
  bool all_text_lifted_ = true;
  std::vector<EmailQueryPlan::TextCondition> lifted_;
};

// The folder of a filter that is one folder alone, or one folder ANDed with more.
std::optional<std::string> driving_mailbox(const Json& f, bool& alone) {
  alone = false;
  if (!f.is_object()) return std::nullopt;
  if (!f.contains("operator")) {
    auto it = f.find("inMailbox");
    if (it == f.end() || !it->is_string()) return std::nullopt;
    // {inMailbox: b5} gives b5 with alone true; adding hasKeyword still gives b5, but alone is
    // false because the folder no longer describes the whole result.
    alone = f.size() == 1;
    return it->get<std::string>();
  }
  // An OR or NOT cannot be driven by one folder, because messages outside it may match.
  if (f["operator"] != "AND" || !f.contains("conditions") || !f["conditions"].is_array())
    return std::nullopt;
  // Takes the first direct child that names a folder; nested operators are passed over. Further
  // folders lose nothing, since they stay in the compiled filter. The child's own result lands in
  // ignored, so that AND with a single pure folder condition still counts as alone.
  bool ignored = false;
  for (const Json& c : f["conditions"])
    if (auto m = driving_mailbox(c, ignored); m && !c.contains("operator")) {
      alone = f["conditions"].size() == 1 && ignored;
      return m;
    }
  return std::nullopt;
}

void bind_value(Statement& st, int index, const DbValue& v) {
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::nullptr_t>)
          st.bind(index, nullptr);
        else
          st.bind(index, x);
      },
      v);
}

}  // namespace

EmailQueryPlan::EmailQueryPlan(const QuerySpec& asked)
    : account_(asked.account_id), collapse_(asked.collapse_threads) {
  // Sort first: an unsupported sort is refused whatever the filter.
  Json sort = asked.sort;
  // A missing sort and an empty list both mean newest first.
  if (sort.is_null())
    sort = Json::array({Json{{"property", "receivedAt"}, {"isAscending", false}}});
  if (!sort.is_array()) invalid("sort must be a list of comparators.");
  if (sort.empty()) sort = Json::array({Json{{"property", "receivedAt"}, {"isAscending", false}}});
  if (sort.size() > 8) invalid("sort has more than 8 comparators.");
  bool by_received = false;
  bool first_desc = true;
  std::string order;
  for (const Json& c : sort) {
    if (!c.is_object() || !c.contains("property") || !c["property"].is_string())
      invalid("each comparator needs a property name.");
    // A comparator without isAscending sorts upwards, unlike the default sort above, which says
    // false itself.
    bool asc = true;
    if (c.contains("isAscending")) {
      if (!c["isAscending"].is_boolean()) invalid("isAscending must be true or false.");
      asc = c["isAscending"].get<bool>();
    }
    if (c.contains("collation")) {
      if (!c["collation"].is_string()) invalid("collation must be a string.");
      auto col = c["collation"].get<std::string>();
      if (col != "i;unicode-casemap" && col != "i;ascii-casemap" && col != "i;ascii-numeric" &&
          col != "i;octet")
        throw QueryError("unsupportedSort", "Unsupported collation " + col + ".");
    }
    const std::string p = c["property"].get<std::string>();
    std::string expr;
    if (p == "receivedAt") {
      expr = "e.received_at";
    } else if (p == "sentAt") {
      expr = "e.sent_at";
    } else if (p == "size") {
      expr = "e.size";
    } else if (p == "subject") {
      expr = "e.sort_subject";
    } else if (p == "from" || p == "to") {
      expr = "lower(COALESCE(json_extract(e.addresses, '$." + p +
             "[0].name'), json_extract(e.addresses, '$." + p + "[0].email'), ''))";
    } else if (p == "hasKeyword") {
      if (!c.contains("keyword")) invalid("a hasKeyword comparator needs a keyword.");
      expr = "EXISTS (SELECT 1 FROM email_keywords k WHERE k.email_id = e.id AND k.keyword = ?)";
      // The placeholder sits in ORDER BY, so its value goes to order_params_, which ordered()
      // binds after the filter's parameters.
      order_params_.emplace_back(need_keyword(c["keyword"], "keyword"));
      // The order itself now depends on keywords, so a fixed filter is not enough to make the
      // result immutable.
      immutable_ = false;
    } else {
      throw QueryError("unsupportedSort", "Unsupported sort property " + p + ".");
    }
    // The first comparator sets the direction of the final tie-break by id. by_received also
    // demands that it be the sole one, because the folder walk below replaces the whole order with
    // date and id.
    if (order.empty()) {
      first_desc = !asc;
      by_received = p == "receivedAt" && sort.size() == 1;
    }
    if (!order.empty()) order += ", ";
    order += expr + (asc ? " ASC" : " DESC");
    // The same expressions are kept apart from the ORDER BY text for count_before(), which repeats
    // them in comparisons. Each key carries its own parameters because the number of repeats
    // varies.
    SortKey key{expr, asc, {}};
    if (p == "hasKeyword") key.params.push_back(order_params_.back());
    keys_.push_back(std::move(key));
  }

  // Filter, and the same without its text conditions when they can be lifted.
  Sql where, without_text;
  // The filter is compiled twice. The full text serves counting, matching and ordinary reads; the
  // second pass serves the text walk.
  if (!asked.filter.is_null()) {
    FilterCompiler compiler(asked.account_id);
    compiler.node(asked.filter, 0, where);
    thread_conditions_ = compiler.thread_conditions();
    immutable_ = immutable_ && compiler.immutable() && !thread_conditions_;
    FilterCompiler lifting(asked.account_id, true);
    lifting.node(asked.filter, 0, without_text);
    // All or nothing: if one text condition sits under OR or NOT, text_conditions_ stays empty and
    // run_query does not try the walk.
    if (lifting.all_text_lifted()) text_conditions_ = lifting.lifted();
  } else {
    where.text = "1";
    without_text.text = "1";
  }
  // An empty folder list means no limit. Otherwise the scope is ANDed to both forms of the filter,
  // so the text walk obeys it too.
  if (!asked.folders.empty()) {
    immutable_ = false;
    Json f = Json::array();
    for (const auto& id : asked.folders) f.push_back(mailbox_number(id));
    for (Sql* sql : {&where, &without_text}) {
      sql->text +=
          " AND EXISTS (SELECT 1 FROM email_mailboxes s WHERE s.email_id = e.id AND s.mailbox_id "
          "IN (SELECT value FROM json_each(?)))";
      sql->params.emplace_back(f.dump());
    }
  }
  where_ = std::move(where.text);
  where_params_ = std::move(where.params);
  if (!text_conditions_.empty()) {
    where_without_text_ = std::move(without_text.text);
    where_without_text_params_ = std::move(without_text.params);
  }

  // The rows to walk: a folder's (folder, receivedAt) index when the list is a
  // folder by date, else the account's messages.
  bool alone = false;
  auto folder = asked.filter.is_null() ? std::nullopt : driving_mailbox(asked.filter, alone);
  // The folder's stored counters can stand in for a count only when the filter is that folder and
  // nothing else, and the scope is absent or contains it. A scope without the folder must be
  // counted for real.
  if (folder && alone &&
      (asked.folders.empty() ||
       std::find(asked.folders.begin(), asked.folders.end(), *folder) != asked.folders.end()))
    counter_mailbox_ = mailbox_number(*folder);
  if (folder && by_received) {
    from_ =
        "FROM email_mailboxes d JOIN emails e ON e.id = d.email_id WHERE d.mailbox_id = ? AND "
        "e.account_id = ?";
    from_params_ = {DbValue(mailbox_number(*folder)), DbValue(asked.account_id)};
    // Sorting by the membership row's own date and id lets the folder index supply the order
    // without a separate sort.
    order_ =
        first_desc ? "d.received_at DESC, d.email_id DESC" : "d.received_at ASC, d.email_id ASC";
    order_params_.clear();
    // keys_ must describe the same order as order_, because count_before() derives positions from
    // keys_ while ordered() sorts by order_.
    keys_ = {{"d.received_at", !first_desc, {}}, {"d.email_id", !first_desc, {}}};
    folder_by_date_ = true;
  } else {
    from_ = "FROM emails e WHERE e.account_id = ?";
    from_params_ = {DbValue(asked.account_id)};
    // The id breaks ties, which makes the order total: messages with equal dates keep their
    // places, so neighbouring windows neither repeat nor skip one.
    order_ = order + (first_desc ? ", e.id DESC" : ", e.id ASC");
    keys_.push_back({"e.id", !first_desc, {}});
  }

  // Covers the account, source, filter, order, collapsing and their parameters, but not the
  // window, so different windows of one query share a cached list. JSON quoting keeps the parts
  // apart, which plain joining would not.
  Json key = {account_, from_, where_, order_, collapse_};
  for (const auto* list : {&from_params_, &where_params_, &order_params_})
    for (const DbValue& v : *list) {
      if (const auto* n = std::get_if<std::int64_t>(&v))
        key.push_back(*n);
      else if (const auto* t = std::get_if<std::string>(&v))
        key.push_back(*t);
      else
        key.push_back(nullptr);
    }
  cache_key_ = key.dump();
}

// The number of rows ahead of a message is its zero-based position. Rows are counted, not threads,
// so the result is a position only in a query that does not collapse threads.
std::int64_t EmailQueryPlan::count_before(Database& db, std::int64_t email_id) const {
  // The e-mail's own sort keys.
  std::string what;
  std::vector<DbValue> params;
  for (const SortKey& k : keys_) {
    what += (what.empty() ? "" : ", ") + k.expr;
    // These parameters are bound first, because the select list stands before the source in the
    // statement.
    params.insert(params.end(), k.params.begin(), k.params.end());
  }
  auto st = db.statement("SELECT " + what + " " + from_ + " AND e.id = ?");
  int index = 1;
  const std::vector<DbValue>* lists[] = {&params, &from_params_};
  for (const std::vector<DbValue>* list : lists)
    for (const DbValue& v : *list) bind_value(*st, index++, v);
  st->bind(index, email_id);
  // A message outside the walked rows has no sort keys to compare and yields 0, so callers should
  // establish first that it matches.
  if (!st->step()) return 0;
  Row mine = st->row();

  // Rows before it: earlier on the first key, or equal there and earlier on
  // the next, and so on. NULL sorts first, as in ORDER BY.
  std::string before = "0";
  std::vector<DbValue> before_params;
  // Built from the last key to the first, each step wrapping the one before. For date descending,
  // id descending and a message with date 100 and id 7, the id step gives (id > 7 OR (id = 7 AND
  // 0)), and the date step gives (date > 100 OR (date = 100 AND that)).
  for (std::size_t i = keys_.size(); i-- > 0;) {
    const SortKey& k = keys_[i];
    const DbValue& v = mine.value(i);
    const bool null = std::holds_alternative<std::nullptr_t>(v);
    std::string earlier, same;
    std::vector<DbValue> earlier_params, same_params;
    if (null) {
      // Going up, nothing comes before NULL; going down, each row with a value does. Rows that are
      // also NULL are left to the next key.
      earlier = k.ascending ? "0" : "(" + k.expr + ") IS NOT NULL";
      if (!k.ascending) earlier_params = k.params;
      same = "(" + k.expr + ") IS NULL";
      same_params = k.params;
    } else {
      earlier = k.ascending ? "((" + k.expr + ") IS NULL OR (" + k.expr + ") < ?)"
                            : "(" + k.expr + ") > ?";
      // The ascending form writes the expression twice, so its parameters must be supplied twice
      // before the compared value.
      if (k.ascending) earlier_params = k.params;
      earlier_params.insert(earlier_params.end(), k.params.begin(), k.params.end());
      earlier_params.push_back(v);
      same = "(" + k.expr + ") = ?";
      same_params = k.params;
      same_params.push_back(v);
    }
    // The order follows the text assembled below: earlier, same, then the nested comparison.
    std::vector<DbValue> p = std::move(earlier_params);
    p.insert(p.end(), same_params.begin(), same_params.end());
    p.insert(p.end(), before_params.begin(), before_params.end());
    before = "(" + earlier + " OR (" + same + " AND " + before + "))";
    before_params = std::move(p);
    if (i == 0 && !null) {
      // The same bound alone, so the first key's index narrows the walk.
      before = "(" + k.expr + ") " + (k.ascending ? "<= ?" : ">= ?") + " AND " + before;
      std::vector<DbValue> q = k.params;
      q.push_back(v);
      q.insert(q.end(), before_params.begin(), before_params.end());
      before_params = std::move(q);
    }
  }
  auto count = select(db, "COUNT(*)", before, before_params);
  return count->step() ? count->row().int64(0) : 0;
}

// The source text already contains WHERE in both its forms, so further conditions can be added
// with AND. The parameters begin with those of the source, so what must not contain a placeholder.
std::unique_ptr<Statement> EmailQueryPlan::select(Database& db, const std::string& what,
                                                  const std::string& extra,
                                                  const std::vector<DbValue>& extra_params) const {
  std::string sql = "SELECT " + what + " " + from_ + " AND (" + where_ + ")";
  if (!extra.empty()) sql += " AND (" + extra + ")";
  auto st = db.statement(sql);
  int index = 1;
  for (const auto* list : {&from_params_, &where_params_, &extra_params})
    for (const DbValue& v : *list) bind_value(*st, index++, v);
  return st;
}

// Returns those of the given ids that belong to the account and pass the filter, in no promised
// order. The filter refers to the message row as e, so it works here without the folder join.
std::unique_ptr<Statement> EmailQueryPlan::matching(Database& db,
                                                    const std::string& ids_json) const {
  // Found by id, not by walking the folder: the filter holds every condition.
  // The unary + keeps SQLite from walking the account's index instead.
  auto st = db.statement(
      "SELECT e.id FROM emails e WHERE e.id IN (SELECT value FROM json_each(?)) "
      "AND +e.account_id = ? AND (" +
      where_ + ")");
  int index = 1;
  bind_value(*st, index++, DbValue(ids_json));
  bind_value(*st, index++, DbValue(account_));
  for (const DbValue& v : where_params_) bind_value(*st, index++, v);
  return st;
}

// Parameters are bound in the order of the text: source, filter, extra, ORDER BY, tail. The thread
// id comes second for callers that collapse threads.
std::unique_ptr<Statement> EmailQueryPlan::ordered(Database& db, const std::string& extra,
                                                   const std::vector<DbValue>& extra_params,
                                                   const std::string& tail,
                                                   const std::vector<DbValue>& tail_params) const {
  std::string sql = "SELECT e.id, e.thread_id " + from_ + " AND (" + where_ + ")";
  if (!extra.empty()) sql += " AND (" + extra + ")";
  sql += " ORDER BY " + order_ + tail;
  auto st = db.statement(sql);
  int index = 1;
  for (const auto* list :
       {&from_params_, &where_params_, &extra_params, &order_params_, &tail_params})
    for (const DbValue& v : *list) bind_value(*st, index++, v);
  return st;
}

// Gives the same source and order as ordered(), so a walk over it meets matches in their final
// order. It may be used only when text_conditions() is not empty; otherwise its filter text was
// not stored and the SQL would be invalid.
std::unique_ptr<Statement> EmailQueryPlan::ordered_without_text(Database& db) const {
  auto st = db.statement("SELECT e.id, e.thread_id " + from_ + " AND (" + where_without_text_ +
                         ") ORDER BY " + order_);
  int index = 1;
  for (const auto* list : {&from_params_, &where_without_text_params_, &order_params_})
    for (const DbValue& v : *list) bind_value(*st, index++, v);
  return st;
}

// For a plan that is a single folder, one stored counter is read instead of counting rows.
// Collapsed plans count threads, both here and in the DISTINCT count below.
std::int64_t count_query(Database& db, const EmailQueryPlan& plan) {
  if (auto m = plan.counter_mailbox()) {
    auto r = db.query_one(std::string("SELECT ") +
                              (plan.collapse_threads() ? "total_threads" : "total_emails") +
                              " FROM mailboxes WHERE id = ?",
                          *m);
    return r ? r->int64(0) : 0;
  }
  auto st =
      plan.select(db, plan.collapse_threads() ? "COUNT(DISTINCT e.thread_id)" : "COUNT(*)", "", {});
  return st->step() ? st->row().int64(0) : 0;
}

QueryCache::Ids QueryCache::find(const std::string& key, std::int64_t seq) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return nullptr;
  // A list made at another sequence may hold removed messages or a stale order, so it is erased
  // rather than kept for later.
  if (it->second.seq != seq) {
    entries_.erase(it);
    return nullptr;
  }
  // Each hit gets a new clock value, which makes the smallest one the least recently used entry.
  it->second.used = ++clock_;
  return it->second.ids;
}

void QueryCache::put(const std::string& key, std::int64_t seq, Ids ids) {
  std::lock_guard lock(mutex_);
  // A list larger than the whole allowance is not kept. This also means that the newest entry fits
  // by size alone, so the eviction below need not empty the cache for it.
  if (ids->size() > kQueryCacheMaxIds) return;
  entries_[key] = Entry{seq, std::move(ids), ++clock_};
  auto held = [&] {
    std::size_t n = 0;
    for (const auto& [k, e] : entries_) n += e.ids->size();
    return n;
  };
  // Both the number of entries and the ids they hold together are bounded. The new entry has the
  // highest clock value, so older ones go first.
  while (entries_.size() > kQueryCacheEntries || held() > kQueryCacheMaxIds) {
    auto oldest = std::min_element(
        entries_.begin(), entries_.end(),
        [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
    entries_.erase(oldest);
  }
}

namespace {

// The account's change sequence: any change to its mail moves it.
std::int64_t account_seq(Database& db, const std::string& account) {
  auto r = db.query_one("SELECT modseq FROM mail_state WHERE account_id = ?", account);
  return r ? r->int64(0) : 0;
}

// Every result id in order (one per thread when collapsing).
std::vector<std::int64_t> whole_result(Database& db, const EmailQueryPlan& plan) {
  std::vector<std::int64_t> ids;
  std::unordered_set<std::int64_t> seen_threads;
  auto st = plan.ordered(db);
  while (st->step()) {
    Row r = st->row();
    // The first message met stands for its thread. Rows from threads 4, 9, 4 leave two results,
    // the first and the second.
    if (plan.collapse_threads() && !seen_threads.insert(r.int64(1)).second) continue;
    ids.push_back(r.int64(0));
  }
  return ids;
}

std::optional<std::int64_t> anchor_number(const std::optional<std::string>& anchor) {
  if (!anchor) return std::nullopt;
  auto n = parse_id(*anchor, 'm');
  // An id that cannot be parsed is reported like one that is not in the result, while a query
  // without an anchor returns nothing above.
  if (!n) throw QueryError("anchorNotFound", "The anchor is not in the results.");
  return n;
}

// ---- Text searches by walking the result order

// The one term the index makes of a query word, cut and folded by the index's
// own tokenizer (a scratch table with the same settings); none when the word
// makes no term or several. Plain ASCII letters and digits are only
// lower-cased, without asking.
std::optional<std::string> index_word(Database& db, const std::string& word) {
  std::string out;
  bool plain = true;
  for (char c : word) {
    const auto u = static_cast<unsigned char>(c);
    // The second test rejects bytes above 127 even under a locale that calls them letters, so they
    // go to the index's tokenizer.
    if (!std::isalnum(u) || (u & 0x80)) {
      plain = false;
      break;
    }
    out += static_cast<char>(std::tolower(u));
  }
  if (plain) return out;
  db.execute(std::string("CREATE VIRTUAL TABLE IF NOT EXISTS temp.word_probe USING fts5(word, "
                         "tokenize = '") +
             detail::kTextTokenizer + "')");
  db.execute(
      "CREATE VIRTUAL TABLE IF NOT EXISTS temp.word_probe_terms USING "
      "fts5vocab(temp, word_probe, row)");
  // The scratch table is reused, so the last word must go first or its terms would be read as
  // belonging to this one.
  db.execute("DELETE FROM temp.word_probe");
  db.execute("INSERT INTO temp.word_probe(word) VALUES (?)", word);
  // Two rows suffice to tell one term from several.
  auto terms = db.statement("SELECT term FROM temp.word_probe_terms LIMIT 2");
  std::optional<std::string> term;
  if (terms->step()) term = terms->row().text(0);
  // The first term is read before this second step, which would move the statement past it.
  if (!term || terms->step() || term->empty()) return std::nullopt;
  // Prefix ranges below need terms without the lowest byte values.
  for (char c : *term)
    if (static_cast<unsigned char>(c) <= 1 || static_cast<unsigned char>(c) == 0xff)
      return std::nullopt;
  return term;
}

// The first string after every string that starts with `prefix`, byte by byte
// (index words never end in the byte 0xff).
std::string after_prefix(std::string prefix) {
  // Turns a prefix search into a range: for abc the end is abd, so abc and abcz fall inside and
  // abd does not. The prefix must not be empty, as back() would be undefined, and a last byte of
  // 0xff would wrap to 0.
  ++prefix.back();
  return prefix;
}

// The account's word list (one row per occurrence, in word order), made on
// first use; its name is the search table's, made of hex digits only.
std::string word_list(Database& db, const std::string& account) {
  const std::string table = detail::text_table(account);
  const std::string name = table + "_words";
  // The catalogue is asked first, so the create statement is sent only when the list is missing.
  if (!db.query_one("SELECT 1 FROM temp.sqlite_master WHERE name = ?", name))
    db.execute("CREATE VIRTUAL TABLE IF NOT EXISTS temp.\"" + name + "\" USING fts5vocab(main, \"" +
               table + "\", instance)");
  return name;
}

// Occurrences of words starting with `prefix`, counted up to `cap`.
std::int64_t occurrences(Database& db, const std::string& words, const std::string& prefix,
                         std::int64_t cap) {
  // The inner LIMIT stops the scan at cap rows, so a very common word costs no more than that. A
  // result equal to cap therefore means at least that many.
  auto r = db.query_one("SELECT count(*) FROM (SELECT 1 FROM temp.\"" + words +
                            "\" WHERE term >= ? AND term < ? LIMIT ?)",
                        prefix, after_prefix(prefix), cap);
  return r ? r->int64(0) : 0;
}

// The words of the index that start with `prefix`; none when there are more
// than kWordExpansionsMax.
std::optional<std::vector<std::string>> expansions(Database& db, const std::string& words,
                                                   const std::string& prefix) {
  std::vector<std::string> out;
  const std::string end = after_prefix(prefix);
  std::string from = prefix;
  for (;;) {
    // One seek per word: the next word at or after `from`.
    auto r = db.query_one(
        "SELECT term FROM temp.\"" + words + "\" WHERE term >= ? AND term < ? LIMIT 1", from, end);
    if (!r) return out;
    out.push_back(r->text(0));
    // Checked after adding, so exactly kWordExpansionsMax words are accepted and one more gives
    // up.
    if (out.size() > kWordExpansionsMax) return std::nullopt;
    // Skips the remaining occurrences of the word just found. After mail the search resumes at
    // mail followed by byte 1, which lies beyond mail itself but before mailbox.
    from = out.back() + '\x01';  // index words hold no control characters
  }
}

// The search as a match expression of whole words (each prefix replaced by
// the words it stands for), so that the index seeks instead of merging every
// word of a prefix; "" when a word matches nothing. No expression when the
// walk does not pay (a rare word, unless forced) or cannot be built.
std::optional<std::string> whole_word_match(Database& db, const EmailQueryPlan& plan, bool forced) {
  // Three outcomes must be told apart: no value sends the caller to the ordinary read, an empty
  // string means that nothing can match, and other text is the expression to run.
  std::vector<std::vector<std::string>> words;  // per condition, index words
  for (const auto& c : plan.text_conditions()) {
    words.emplace_back();
    for (const std::string& w : c.words) {
      auto word = index_word(db, w);
      if (!word) return std::nullopt;
      words.back().push_back(*word);
    }
  }
  const std::string list = word_list(db, plan.account());
  // One rare word is enough to decline. Its matches are few, so reading them directly is cheaper
  // than walking many rows to meet them.
  if (!forced)
    for (const auto& ws : words)
      for (const std::string& w : ws)
        if (occurrences(db, list, w, kFrequentWordOccurrences) < kFrequentWordOccurrences)
          return std::nullopt;
  std::string match;
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string all;
    for (const std::string& w : words[i]) {
      auto found = expansions(db, list, w);
      if (!found) return std::nullopt;
      // The words are joined with AND, so one that stands for nothing in the index empties the
      // whole search.
      if (found->empty()) return "";
      std::string any;
      // If new stands for new and news, and mail for itself, the result is (("new" OR "news") AND
      // ("mail")). Quoting keeps an index word such as or from being read as an operator. A
      // condition on subject puts subject : before the inner group.
      for (const std::string& x : *found) any += (any.empty() ? "\"" : " OR \"") + x + "\"";
      all += (all.empty() ? "(" : " AND (") + any + ")";
    }
    const std::string& column = plan.text_conditions()[i].column;
    if (!column.empty()) all = column + " : (" + all + ")";
    match += (match.empty() ? "(" : " AND (") + all + ")";
  }
  return match;
}

// The first stretch holds this many rows per wanted result (within
// kTextWalkFirstStretch and kTextWalkMaxStretch), so that one check of the
// index answers a window of words found in a tenth of the mail or more.
constexpr std::int64_t kTextWalkRowsPerResult = 16;

// The stretch after one that left `want - found` results to find: as many
// rows as the share of matches so far says they take, with a margin, or
// twice the last one while nothing matched.
std::int64_t next_stretch(std::int64_t last, std::int64_t walked, std::int64_t found,
                          std::int64_t want) {
  // This branch also guards the division below. Doubling lets a run without matches cover ground
  // quickly up to the maximum.
  if (found == 0) return std::min(last * 2, kTextWalkMaxStretch);
  // With 50 wanted and 10 found in 800 rows, 40 more should take 40 * 800 / 10 = 3200 rows; the
  // quarter added makes 4000 before the limits apply.
  const std::int64_t expected = (want - found) * walked / found;
  return std::clamp(expected + expected / 4, kTextWalkFirstStretch, kTextWalkMaxStretch);
}

// The first `want` results, found by walking the order without the text
// conditions and checking each stretch of rows against the index by a range
// of row ids. None when the walk does not pay: the caller reads every match.
std::optional<std::vector<std::int64_t>> walk_text(Database& db, const EmailQueryPlan& plan,
                                                   std::int64_t want, bool forced) {
  std::optional<std::string> match;
  try {
    match = whole_word_match(db, plan, forced);
  } catch (const DbError&) {
    return std::nullopt;  // no word list for this table: read every match
  }
  if (!match) return std::nullopt;
  std::vector<std::int64_t> found;
  // An empty list is a finished answer here, unlike no value, which would make the caller run the
  // search again.
  if (match->empty()) return found;
  const std::string table = "\"" + detail::text_table(plan.account()) + "\"";
  // The row id range confines the index to the neighbourhood of one stretch instead of reading
  // each match in the account.
  const std::string check =
      "SELECT rowid FROM " + table + " WHERE " + table + " MATCH ? AND rowid >= ? AND rowid <= ?";
  // This statement stays open across stretches, so each round continues where the last one
  // stopped.
  auto rows = plan.ordered_without_text(db);
  std::int64_t stretch =
      std::clamp(want * kTextWalkRowsPerResult, kTextWalkFirstStretch, kTextWalkMaxStretch);
  std::int64_t cost = 0;    // rows walked and matches read
  std::int64_t walked = 0;  // rows walked
  bool more = true;
  std::vector<std::int64_t> ids;
  std::unordered_set<std::int64_t> hits;
  while (more && static_cast<std::int64_t>(found.size()) < want) {
    ids.clear();
    // The size test comes first, so a full stretch does not consume and lose a row. more then
    // stays true even if no row is left, and the next round ends at the empty check below.
    while (static_cast<std::int64_t>(ids.size()) < stretch && (more = rows->step()))
      ids.push_back(rows->row().int64(0));
    if (ids.empty()) break;
    auto [low, high] = std::minmax_element(ids.begin(), ids.end());
    hits.clear();
    auto st = db.statement(check, *match, *low, *high);
    while (st->step()) hits.insert(st->row().int64(0));
    // Going through ids rather than hits keeps the result order. It also drops hits whose row id
    // lies in the range but which were not among the walked rows.
    for (std::int64_t id : ids)
      if (hits.count(id)) found.push_back(id);
    cost += static_cast<std::int64_t>(ids.size() + hits.size());
    // Gives up when the work passes the limit with results still lacking, unless the caller forced
    // this plan. Results already complete are kept whatever they cost.
    if (!forced && cost > kTextWalkMaxRows && static_cast<std::int64_t>(found.size()) < want)
      return std::nullopt;
    walked += static_cast<std::int64_t>(ids.size());
    stretch = next_stretch(stretch, walked, static_cast<std::int64_t>(found.size()), want);
  }
  // May hold more than want, since a stretch is checked whole, or fewer when the rows ran out; the
  // caller cuts the window.
  return found;
}

// The window cut from a whole result.
QueryWindow slice(const std::vector<std::int64_t>& all, const QueryWindowSpec& w,
                  std::int64_t limit) {
  QueryWindow out;
  const auto total = static_cast<std::int64_t>(all.size());
  out.total = total;
  std::int64_t position = w.position;
  if (auto anchor = anchor_number(w.anchor)) {
    auto it = std::find(all.begin(), all.end(), *anchor);
    if (it == all.end()) throw QueryError("anchorNotFound", "The anchor is not in the results.");
    // Clamped at the start: an anchor at index 2 with offset -5 gives position 0, not -3.
    position = std::max<std::int64_t>(0, (it - all.begin()) + w.anchor_offset);
  } else if (position < 0) {
    // A negative position counts from the end: -10 of 100 results becomes 90, and -10 of 4 becomes
    // 0. One past the end is kept and yields an empty window.
    position = std::max<std::int64_t>(0, total + position);
  }
  for (std::int64_t i = position; i < total && i < position + limit; ++i)
    out.ids.push_back(detail::mid(all[static_cast<std::size_t>(i)]));
  out.position = position;
  return out;
}

}  // namespace

QueryWindow run_query(Database& db, const EmailQueryPlan& plan, const QueryWindowSpec& w,
                      QueryCache* cache) {
  auto lock = db.lock();  // one consistent read
  // A negative limit becomes 0, which still allows a request for the total alone.
  const std::int64_t limit = std::clamp<std::int64_t>(w.limit, 0, kMaxQueryLimit);
  std::int64_t seq = 0;
  if (cache) {
    // Read under the same lock as the rows, so the sequence stored with a list describes the data
    // it came from.
    seq = account_seq(db, plan.account());
    if (auto all = cache->find(plan.cache_key(), seq)) {
      QueryWindow out = slice(*all, w, limit);
      // slice() fills in the total each time. It is kept only when asked for, or when a negative
      // position needed it, so cached and uncached answers look alike.
      if (!w.want_total && (w.position >= 0 || w.anchor)) out.total.reset();
      return out;
    }
  }
  QueryWindow out;
  // A position from the end cannot be resolved without the total, so it is counted then even if
  // not requested. This is what makes the dereference below valid.
  if (w.want_total || (w.position < 0 && !w.anchor)) out.total = count_query(db, plan);
  std::int64_t position = w.position;
  if (position < 0 && !w.anchor) position = std::max<std::int64_t>(0, *out.total + position);

  // Deep windows and anchors: read the whole result once and keep it.
  if (cache && (w.anchor || position >= kCachedFromPosition)) {
    // Held by a shared pointer, so the slice below works even when put() finds the list too large
    // to keep.
    auto all = std::make_shared<const std::vector<std::int64_t>>(whole_result(db, plan));
    cache->put(plan.cache_key(), seq, all);
    QueryWindowSpec at = w;
    // The position is already resolved from the end, so slice() must not resolve it again.
    if (!w.anchor) at.position = position;
    // slice() overwrites the total with the list's length, so the value decided above, possibly
    // none, is put back.
    auto total = out.total;
    out = slice(*all, at, limit);
    out.total = total;
    return out;
  }

  // Collapsing rules out LIMIT and OFFSET here, because they count messages while positions count
  // threads.
  if (!w.anchor && !plan.collapse_threads()) {
    if (w.text_plan != TextPlan::materialize && !plan.text_conditions().empty()) {
      const bool forced = w.text_plan == TextPlan::walk;
      // The walk begins at the first row, so it must find the skipped results as well: position 40
      // with limit 20 asks for 60.
      if (auto found = walk_text(db, plan, position + limit, forced)) {
        for (auto i = static_cast<std::size_t>(position);
             i < found->size() && i < static_cast<std::size_t>(position + limit); ++i)
          out.ids.push_back(detail::mid((*found)[i]));
        out.position = position;
        out.text_walked = true;
        return out;
      }
    }
    // Reached when there is no text to walk for, when materialize was asked, or when the walk
    // declined.
    auto st = plan.ordered(db, "", {}, " LIMIT ? OFFSET ?", {DbValue(limit), DbValue(position)});
    while (st->step()) out.ids.push_back(detail::mid(st->row().int64(0)));
    out.position = position;
    return out;
  }

  // Walk the ordered rows: collapse threads, find the anchor, cut the window.
  std::optional<std::int64_t> anchor = anchor_number(w.anchor);
  std::unordered_set<std::int64_t> seen_threads;
  std::vector<std::int64_t> walked;  // kept only while looking for the anchor
  std::optional<std::int64_t> anchor_index;
  std::int64_t index = 0;
  auto st = plan.ordered(db);
  while (st->step()) {
    Row r = st->row();
    // Repeats of a thread are passed over before the anchor test, so an anchor is found only if it
    // is the first message of its thread in this order.
    if (plan.collapse_threads() && !seen_threads.insert(r.int64(1)).second) continue;
    const std::int64_t id = r.int64(0);
    // Until the anchor turns up each result is remembered, because a negative offset may reach
    // back to rows already passed.
    if (anchor && !anchor_index) {
      walked.push_back(id);
      if (id == *anchor) {
        anchor_index = index;
        // An anchor at index 7 with offset -3 and limit 10 starts at 4: results 4 to 7 are copied
        // from walked now, and the loop adds the following ones. With a positive offset nothing is
        // copied yet and the window starts further on.
        position = std::max<std::int64_t>(0, index + w.anchor_offset);
        for (std::int64_t i = position;
             i <= index && static_cast<std::int64_t>(out.ids.size()) < limit; ++i)
          out.ids.push_back(detail::mid(walked[static_cast<std::size_t>(i)]));
        walked.clear();
      }
    } else if (index >= position && static_cast<std::int64_t>(out.ids.size()) < limit) {
      out.ids.push_back(detail::mid(id));
    }
    ++index;
    // While the anchor is still sought the window's end is unknown, so stopping early is allowed
    // only once it is found.
    if ((!anchor || anchor_index) && index >= position + limit) break;
  }
  if (anchor && !anchor_index)
    throw QueryError("anchorNotFound", "The anchor is not in the results.");
  out.position = position;
  return out;
}

// Maps ids to zero-based positions. Ids that fail the filter or belong to another account are left
// out of the map rather than reported as errors.
std::map<std::int64_t, std::int64_t> locate_in_query(Database& db, const EmailQueryPlan& plan,
                                                     const std::vector<std::int64_t>& email_ids,
                                                     QueryCache* cache) {
  auto lock = db.lock();
  std::map<std::int64_t, std::int64_t> out;
  if (email_ids.empty()) return out;
  Json ids = email_ids;
  std::set<std::int64_t> wanted;
  // Filtering first keeps the later steps from searching for ids that cannot appear, and gives
  // count_before() the matching messages it needs.
  auto match = plan.matching(db, ids.dump());
  while (match->step()) wanted.insert(match->row().int64(0));
  if (wanted.empty()) return out;
  QueryCache::Ids all;
  // The cache is only consulted here; this function does not build or store a whole list.
  if (cache) all = cache->find(plan.cache_key(), account_seq(db, plan.account()));
  if (all) {
    // Stops once the wanted ids are found instead of reading to the end of the list.
    for (std::size_t i = 0; i < all->size() && out.size() < wanted.size(); ++i)
      if (wanted.count((*all)[i])) out[(*all)[i]] = static_cast<std::int64_t>(i);
    return out;
  }
  // One count per id pays only for a few ids. The limit depends on the source, because a folder by
  // date can be counted through its index while other orders need a wider scan.
  if (!plan.collapse_threads() &&
      wanted.size() <= (plan.folder_by_date() ? kLocateByCountMax : kLocateByScanMax)) {
    for (std::int64_t id : wanted) out[id] = plan.count_before(db, id);
    return out;
  }
  std::int64_t index = 0;
  auto st = plan.ordered(db);
  while (st->step() && out.size() < wanted.size()) {
    std::int64_t id = st->row().int64(0);
    if (wanted.count(id)) out[id] = index;
    ++index;
  }
  return out;
}

}  // namespace workspace::mail
