// Mailbox/changes, Email/changes, Thread/changes, Category/changes and
// EmailSubmission/changes (RFC 8620 section 5.2).

#include "jmap/mail_common.h"

namespace workspace::jmap {

namespace {

// Shared body of the five methods registered below; they differ only in the type name, which
// selects the store's change log. The access that require_account fills in goes on to the store,
// so the answer is worked out for what this caller may see.
Json changes(const std::string& type, const Json& args, RequestContext& ctx) {
  mail::Access access;
  std::string account = require_account(args, ctx, access);
  auto since = string_arg(args, "sinceState");
  if (!since) throw MethodError("invalidArguments", "sinceState is required.");
  std::int64_t max = max_changes_arg(args, kMaxChangesPerAnswer);
  // An empty result means the changes since that state cannot be worked out. The client then has
  // to read the objects afresh instead of applying a partial list.
  auto set = ctx.mail.store().changes(account, type, *since, max, access);
  if (!set)
    throw MethodError("cannotCalculateChanges",
                      "That state is unknown or too old; read the objects again.");
  Json out{{"accountId", account},       {"oldState", set->old_state},
           {"newState", set->new_state}, {"hasMoreChanges", set->has_more},
           {"created", set->created},    {"updated", set->updated},
           {"destroyed", set->destroyed}};
  // Only Mailbox/changes has this member. If nothing but counts changed, the client can refetch
  // just these four properties; null tells it that others may have changed too.
  if (type == "Mailbox")
    out["updatedProperties"] =
        set->counts_only ? Json{"totalEmails", "unreadEmails", "totalThreads", "unreadThreads"}
                         : Json(nullptr);
  return out;
}

MethodRegistrar mailbox_changes("Mailbox/changes", kMail, [](const Json& a, RequestContext& c) {
  return changes("Mailbox", a, c);
});
MethodRegistrar email_changes("Email/changes", kMail, [](const Json& a, RequestContext& c) {
  return changes("Email", a, c);
});
MethodRegistrar thread_changes("Thread/changes", kMail, [](const Json& a, RequestContext& c) {
  return changes("Thread", a, c);
});
MethodRegistrar category_changes("Category/changes", kCategories,
                                 [](const Json& a, RequestContext& c) {
                                   return changes("Category", a, c);
                                 });
MethodRegistrar submission_changes("EmailSubmission/changes", kSubmission,
                                   [](const Json& a, RequestContext& c) {
                                     return changes("EmailSubmission", a, c);
                                   });

}  // namespace

}  // namespace workspace::jmap
