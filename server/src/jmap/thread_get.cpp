// Thread/get.

#include "jmap/mail_common.h"

namespace workspace::jmap {

namespace {

Json thread_get(const Json& args, RequestContext& ctx) {
  auto [account, access] = readable(args, ctx);
  auto ids = id_list(args);
  // Without a list of ids the call is refused rather than answered with all threads of the
  // account.
  if (!ids) throw MethodError("requestTooLarge", "Name the threads to fetch.");
  Json list = Json::array(), not_found = Json::array();
  for (const auto& id : *ids) {
    // A thread of another account is reported as not found rather than forbidden, so the reply
    // does not tell that it exists.
    if (ctx.mail.store().thread_account(id) != account) {
      not_found.push_back(id);
      continue;
    }
    Json email_ids = Json::array();
    for (const auto& e : ctx.mail.store().emails(ctx.mail.store().thread_emails(id)))
      if (email_visible(e, access)) email_ids.push_back(e.id);
    // A thread whose emails are all hidden from this access is reported as not found, not listed
    // with an empty emailIds.
    if (email_ids.empty())
      not_found.push_back(id);
    else
      list.push_back(Json{{"id", id}, {"emailIds", email_ids}});
  }
  return get_answer(ctx, account, "Thread", access, std::move(list), std::move(not_found));
}

MethodRegistrar reg("Thread/get", kMail, thread_get);

}  // namespace

}  // namespace workspace::jmap
