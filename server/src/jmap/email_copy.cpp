// Email/copy: copies messages from one account to another that the user may
// reach (the own account and mailboxes shared with them), within the rights
// on both: the message must be visible in the source, and the target written.

#include <set>

#include "jmap/email_json.h"
#include "jmap/set_response.h"

namespace workspace::jmap {

namespace {

Json email_copy(const Json& args, RequestContext& ctx) {
  auto& store = ctx.mail.store();
  if (!args.contains("fromAccountId") || !args["fromAccountId"].is_string())
    throw MethodError("invalidArguments", "fromAccountId is required.");
  std::string from_account = args["fromAccountId"].get<std::string>();
  auto from = sharing::Rights::of(store, ctx.user, from_account);
  if (!from.reads() || !ctx.app.users().by_id(from_account))
    throw MethodError("fromAccountNotFound", "No such account.");
  mail::Access access;
  std::string account = require_account(args, ctx, access);
  sharing::Rights to(ctx.user.id, account, access);
  if (from_account == account)
    throw MethodError("invalidArguments", "fromAccountId and accountId must differ.");
  if (args.value("onSuccessDestroyOriginal", false) == true)
    throw MethodError("invalidArguments",
                      "onSuccessDestroyOriginal is not supported; destroy with Email/set.");
  if (!args.contains("create") || !args["create"].is_object())
    throw MethodError("invalidArguments", "create must be an object.");
  const std::string old_state = store.view_state(account, "Email", access);
  SetResponse out;
  for (auto& [cid, obj] : args["create"].items()) {
    if (!to.writes()) {
      out.not_created[cid] = set_error("forbidden", "This mailbox is shared read-only.");
      continue;
    }
    if (!obj.is_object() || !obj.contains("id") || !obj["id"].is_string() ||
        !obj.contains("mailboxIds") || !obj["mailboxIds"].is_object()) {
      out.not_created[cid] = set_error("invalidProperties", "A copy needs id and mailboxIds.");
      continue;
    }
    auto source = store.email(obj["id"].get<std::string>());
    if (!source || !from.sees_email(*source)) {
      out.not_created[cid] = set_error("notFound", "No such message.");
      continue;
    }
    auto targets = target_mailboxes(obj["mailboxIds"], account, to, ctx);
    if (!targets) {
      Json e = set_error("invalidProperties", "mailboxIds must name folders of this account.");
      e["properties"] = Json::array({"mailboxIds"});
      out.not_created[cid] = e;
      continue;
    }
    std::set<std::string> keywords = source->keywords;
    if (obj.contains("keywords") && obj["keywords"].is_object()) {
      keywords.clear();
      for (auto& [k, on] : obj["keywords"].items())
        if (auto n = mail::normalize_keyword(k); n && on == true) keywords.insert(*n);
    }
    mail::NewEmail email;
    email.raw = store.raw(source->id).value_or("");
    email.mailbox_ids.assign(targets->begin(), targets->end());
    email.keywords = keywords;
    email.received_at = source->received_at;
    if (obj.contains("receivedAt") && obj["receivedAt"].is_string())
      if (auto t = mail::parse_utc_date(obj["receivedAt"].get<std::string>()))
        email.received_at = *t;
    if (source->authentication.is_object()) {
      mime::AuthResults verdict;
      verdict.spf = source->authentication.value("spf", Json()).is_string()
                        ? source->authentication["spf"].get<std::string>()
                        : "";
      verdict.dkim = source->authentication.value("dkim", Json()).is_string()
                         ? source->authentication["dkim"].get<std::string>()
                         : "";
      verdict.dmarc = source->authentication.value("dmarc", Json()).is_string()
                          ? source->authentication["dmarc"].get<std::string>()
                          : "";
      email.authentication = verdict;
    }
    std::string id = store.add_email(account, email);
    if (ctx.call) ctx.call->created_ids[cid] = id;
    auto row = store.email(id);
    out.created[cid] = Json{{"id", id},
                            {"blobId", "r" + id.substr(1)},
                            {"threadId", row->thread_id},
                            {"size", row->size}};
  }
  Json result = out.to_json(account, old_state, store.view_state(account, "Email", access));
  result["fromAccountId"] = from_account;
  result.erase("updated");
  result.erase("destroyed");
  result.erase("notUpdated");
  result.erase("notDestroyed");
  return result;
}

MethodRegistrar reg("Email/copy", kMail, email_copy);

}  // namespace

}  // namespace workspace::jmap
