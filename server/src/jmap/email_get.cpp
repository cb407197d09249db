// Email/get.

#include <algorithm>

#include "jmap/email_json.h"
#include "jmap/mail_common.h"

namespace workspace::jmap {

namespace {

// Answers in the order of the request: rows come back from one store call and are then looked up
// id by id, so an id named twice is answered twice.
Json email_get(const Json& args, RequestContext& ctx) {
  auto [account, access] = readable(args, ctx);
  auto ids = id_list(args);
  if (!ids) throw MethodError("requestTooLarge", "Name the e-mails to fetch.");
  if (ids->size() > 1000) throw MethodError("requestTooLarge", "At most 1000 ids.");
  // Reads the property arguments before the store is asked, so an unknown property fails the whole
  // call.
  EmailFetch fetch = email_fetch(args, ctx.call);
  std::vector<std::string> resolved;
  for (const auto& id : *ids) resolved.push_back(resolve_id(id, ctx));
  auto rows = ctx.mail.store().emails(resolved);
  Json list = Json::array(), not_found = Json::array();
  for (const auto& id : resolved) {
    auto it = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.id == id; });
    // The end check must come first, since the other two tests dereference the iterator. All three
    // cases give the same notFound.
    if (it == rows.end() || it->account_id != account || !email_visible(*it, access)) {
      not_found.push_back(id);
      continue;
    }
    list.push_back(email_json(*it, fetch, ctx.mail.store()));
  }
  return get_answer(ctx, account, "Email", access, std::move(list), std::move(not_found));
}

MethodRegistrar reg("Email/get", kMail, email_get);

}  // namespace

}  // namespace workspace::jmap
