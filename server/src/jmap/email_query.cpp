// Email/query (RFC 8621 section 4.4).

#include "jmap/email_query_args.h"
#include "jmap/mail_common.h"

namespace workspace::jmap {

// Email/query and Email/queryChanges both build their plan here, so the same arguments mean the
// same query in both. filter and sort are handed over as they came.
mail::EmailQueryPlan query_plan(const Json& args, const std::string& account,
                                const mail::Access& access) {
  mail::QuerySpec wanted;
  wanted.account_id = account;
  if (auto f = args.find("filter"); f != args.end()) wanted.filter = *f;
  if (auto s = args.find("sort"); s != args.end()) wanted.sort = *s;
  wanted.collapse_threads = bool_arg(args, "collapseThreads", false);
  // Carries the folder limits of the user's access into the plan, so they apply to each query run
  // from it.
  wanted.folders = access.folders;
  try {
    // A QueryError thrown while the plan is built is turned into a MethodError with the same type
    // and text.
    return mail::EmailQueryPlan(wanted);
  } catch (const mail::QueryError& e) {
    throw MethodError(e.type(), e.what());
  }
}

namespace {

Json email_query(const Json& args, RequestContext& ctx) {
  mail::Access access;
  std::string account = require_account(args, ctx, access);
  auto& store = ctx.mail.store();
  mail::EmailQueryPlan plan = query_plan(args, account, access);
  store.ensure_text_table(account);
  mail::QueryWindowSpec window;
  window.position = int_arg(args, "position", 0);
  window.anchor = string_arg(args, "anchor");
  window.anchor_offset = int_arg(args, "anchorOffset", 0);
  std::int64_t limit = int_arg(args, "limit", mail::kDefaultQueryLimit);
  // Zero is allowed, a negative limit is refused, and one above kMaxQueryLimit is lowered to it
  // without an error. The answer reports the lowered value as limit, so the client can see that it
  // was cut.
  if (limit < 0) throw MethodError("invalidArguments", "limit must not be negative.");
  window.limit = std::min(limit, mail::kMaxQueryLimit);
  window.want_total = bool_arg(args, "calculateTotal", false);
  // The state first: a change landing meanwhile makes the next queryChanges
  // report it rather than lose it.
  std::string state = store.view_state(account, "Email", access);
  mail::QueryWindow result;
  try {
    // Running the plan can raise a QueryError too, so it needs the same translation as building
    // it.
    result = mail::run_query(store.db(), plan, window, &store.query_cache());
  } catch (const mail::QueryError& e) {
    throw MethodError(e.type(), e.what());
  }
  Json out{{"accountId", account},
           {"queryState", state},
           {"canCalculateChanges", plan.can_calculate_changes()},
           {"position", result.position},
           {"ids", result.ids},
           {"limit", window.limit}};
  // total is added only when the query result holds one; otherwise the member is absent, not null.
  if (result.total) out["total"] = *result.total;
  return out;
}

MethodRegistrar reg("Email/query", kMail, email_query);

}  // namespace

}  // namespace workspace::jmap
