// Email/queryChanges (RFC 8620 section 5.6): what left and what entered an
// Email/query result since its queryState, with the new entries' indexes.

#include "jmap/email_query_args.h"
#include "jmap/mail_common.h"

namespace workspace::jmap {

namespace {

Json email_query_changes(const Json& args, RequestContext& ctx) {
  mail::Access access;
  std::string account = require_account(args, ctx, access);
  auto& store = ctx.mail.store();
  mail::EmailQueryPlan plan = query_plan(args, account, access);
  store.ensure_text_table(account);
  auto since = string_arg(args, "sinceQueryState");
  if (!since) throw MethodError("invalidArguments", "sinceQueryState is required.");
  std::int64_t max = max_changes_arg(args, kMaxChangesPerAnswer);
  auto up_to = string_arg(args, "upToId");
  bool want_total = bool_arg(args, "calculateTotal", false);
  if (!plan.can_calculate_changes())
    throw MethodError("cannotCalculateChanges", "Run the query again for this filter or sort.");

  auto lock = store.db().lock();  // changes and positions from one moment
  auto set = store.changes(account, "Email", *since, max, access);
  if (!set)
    throw MethodError("cannotCalculateChanges",
                      "That query state is unknown or too old; run the query again.");
  if (set->has_more)
    throw MethodError("tooManyChanges", "More than " + std::to_string(max) +
                                            " messages changed; run the query again.");
  Json removed = Json::array();
  std::vector<std::int64_t> candidates;
  for (const auto& id : set->updated) {
    removed.push_back(id);
    candidates.push_back(*mail::parse_id(id, 'm'));
  }
  for (const auto& id : set->destroyed) removed.push_back(id);
  for (const auto& id : set->created) candidates.push_back(*mail::parse_id(id, 'm'));
  std::vector<std::pair<std::int64_t, std::int64_t>> placed;  // index, id
  for (const auto& [id, index] :
       mail::locate_in_query(store.db(), plan, candidates, &store.query_cache()))
    placed.emplace_back(index, id);
  std::sort(placed.begin(), placed.end());
  // The client holds the results up to upToId only: when no message can move
  // within the results, additions after it are left out (with filters or
  // sorts on folders or keywords the argument is ignored).
  if (up_to && plan.immutable()) {
    if (auto n = mail::parse_id(*up_to, 'm')) {
      auto where = mail::locate_in_query(store.db(), plan, {*n}, &store.query_cache());
      if (auto it = where.find(*n); it != where.end())
        std::erase_if(placed, [&](const auto& p) { return p.first > it->second; });
    }
  }
  Json added = Json::array();
  for (const auto& [index, id] : placed)
    added.push_back({{"id", "m" + std::to_string(id)}, {"index", index}});
  if (static_cast<std::int64_t>(removed.size() + added.size()) > max)
    throw MethodError("tooManyChanges",
                      "More than " + std::to_string(max) + " changes; run the query again.");
  Json out{{"accountId", account},
           {"oldQueryState", *since},
           {"newQueryState", set->new_state},
           {"removed", removed},
           {"added", added}};
  if (want_total) out["total"] = mail::count_query(store.db(), plan);
  return out;
}

MethodRegistrar reg("Email/queryChanges", kMail, email_query_changes);

}  // namespace

}  // namespace workspace::jmap
