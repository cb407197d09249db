// Email/copy: copies messages from one account to another that the user may
// reach (the own account and mailboxes shared with them), within the rights
// on both: the message must be visible in the source, and the target written.

#include <set>

#include "jmap/email_json.h"
#include "jmap/set_response.h"

namespace workspace::jmap {

namespace {

// The Email/set that follows a copy with onSuccessDestroyOriginal: it destroys
// the copied originals in the source account, as far as the rights there go.
std::pair<std::string, Json> destroy_copied(const std::vector<std::string>& ids,
                                            RequestContext& ctx, const sharing::Rights& from,
                                            const std::optional<std::string>& if_in_state) {
  auto& store = ctx.mail.store();
  const std::string& account = from.account_id();
  // Read after the copying is done, so destroyFromIfInState is compared with the source account as
  // it stands at that point. On a mismatch the pair carries an error in place of an Email/set
  // answer, and no original is destroyed.
  const std::string old_state = store.view_state(account, "Email", from.access());
  if (if_in_state && *if_in_state != old_state)
    return {"error", Json{{"type", "stateMismatch"},
                          {"description", "destroyFromIfInState is not the current state."}}};
  SetResponse out;
  // The set drops repeats: two creation ids that copied the same message list its id twice, yet it
  // must be destroyed once.
  for (const auto& id : std::set<std::string>(ids.begin(), ids.end())) {
    // Reading rights are enough to copy, so a read-only source gets this far. Its copies stay, and
    // each original is reported as not destroyed.
    if (!from.writes()) {
      out.not_destroyed[id] = set_error("forbidden", "This mailbox is shared read-only.");
      continue;
    }
    store.destroy_email(id);
    out.destroyed.push_back(id);
  }
  return {"Email/set",
          out.to_json(account, old_state, store.view_state(account, "Email", from.access()))};
}

// Checks the arguments and both accounts first and throws a MethodError before anything is
// written. After that each create entry stands alone: a bad one lands in not_created and the
// others are still copied.
Json email_copy(const Json& args, RequestContext& ctx) {
  auto& store = ctx.mail.store();
  if (!args.contains("fromAccountId") || !args["fromAccountId"].is_string())
    throw MethodError("invalidArguments", "fromAccountId is required.");
  std::string from_account = args["fromAccountId"].get<std::string>();
  auto from = sharing::Rights::of(store, ctx.user, from_account);
  // An account the caller cannot read and one that does not exist give the same error.
  if (!from.reads() || !ctx.app.users().by_id(from_account))
    throw MethodError("fromAccountNotFound", "No such account.");
  mail::Access access;
  std::string account = require_account(args, ctx, access);
  sharing::Rights to(ctx.user.id, account, access);
  if (from_account == account)
    throw MethodError("invalidArguments", "fromAccountId and accountId must differ.");
  const bool destroy_originals = bool_arg(args, "onSuccessDestroyOriginal", false);
  auto destroy_if_in = string_arg(args, "destroyFromIfInState");
  if (!args.contains("create") || !args["create"].is_object())
    throw MethodError("invalidArguments", "create must be an object.");
  const std::string old_state = store.view_state(account, "Email", access);
  SetResponse out;
  std::vector<std::string> copied;  // originals copied successfully
  for (auto& [cid, obj] : args["create"].items()) {
    // Tested for each entry, not once for the call, so that every creation id gets its own answer.
    if (!to.writes()) {
      out.not_created[cid] = set_error("forbidden", "This mailbox is shared read-only.");
      continue;
    }
    if (!obj.is_object() || !obj.contains("id") || !obj["id"].is_string() ||
        !obj.contains("mailboxIds") || !obj["mailboxIds"].is_object()) {
      out.not_created[cid] = set_error("invalidProperties", "A copy needs id and mailboxIds.");
      continue;
    }
    // The store finds a message by id alone, with no account given; sees_email then decides
    // whether the caller's rights on the source reach it.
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
    // The source's keywords are the default. A keywords object replaces them entirely: with $seen
    // on the source and {"$flagged": true} given, the copy has only $flagged. Entries that are not
    // true or cannot be normalized are skipped without an error.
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
    // Keeps the original's arrival time unless receivedAt is given and can be parsed; an
    // unreadable date falls back to it silently.
    email.received_at = source->received_at;
    if (obj.contains("receivedAt") && obj["receivedAt"].is_string())
      if (auto t = mail::parse_utc_date(obj["receivedAt"].get<std::string>()))
        email.received_at = *t;
    // Carries over the verdicts stored with the source instead of judging the message again. A
    // verdict that is missing or not a string becomes empty.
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
    // Recorded only once add_email has returned, so an entry that was refused never has its
    // original destroyed.
    copied.push_back(source->id);
    if (ctx.call) ctx.call->created_ids[cid] = id;
    auto row = store.email(id);
    // The blob id is the message id with its first character replaced by r: an id x42 would give
    // r42.
    out.created[cid] = Json{{"id", id},
                            {"blobId", "r" + id.substr(1)},
                            {"threadId", row->thread_id},
                            {"size", row->size}};
  }
  Json result = out.to_json(account, old_state, store.view_state(account, "Email", access));
  result["fromAccountId"] = from_account;
  // to_json builds a full Email/set answer. Email/copy only creates, so the members for updates
  // and destroys are taken out.
  result.erase("updated");
  result.erase("destroyed");
  result.erase("notUpdated");
  result.erase("notDestroyed");
  // Queued as an extra response of this call. It runs after the result above was built, so the new
  // state in that result does not reflect the destroys.
  if (destroy_originals && ctx.call)
    ctx.call->implicit.push_back(destroy_copied(copied, ctx, from, destroy_if_in));
  return result;
}

MethodRegistrar reg("Email/copy", kMail, email_copy);

}  // namespace

}  // namespace workspace::jmap
