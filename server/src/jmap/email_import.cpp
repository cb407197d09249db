// Email/import: stores messages given as blobs (uploaded RFC 5322 bytes, or
// another message's raw blob) into folders of the account.

#include <set>

#include "jmap/email_json.h"
#include "jmap/mail_limits.h"
#include "jmap/set_response.h"

namespace workspace::jmap {

namespace {

// A SetError when the message is larger than a message may be; null otherwise.
Json over_limits(const mime::ParsedMessage& m) {
  // Parts are counted first, whatever their size, so a message of many tiny parts is refused too.
  if (m.parts.size() > static_cast<std::size_t>(kMaxPartsPerEmail))
    return set_error("tooLarge",
                     "A message holds at most " + std::to_string(kMaxPartsPerEmail) + " parts.");
  std::int64_t attached = 0;
  // attachments holds indexes into parts, not the parts themselves. The sum is kept in 64 bits and
  // compared in bytes; only the error text is in MB. A total equal to the limit still passes.
  for (std::size_t i : m.attachments) attached += static_cast<std::int64_t>(m.parts[i].size);
  if (attached > kMaxSizeAttachmentsPerEmail)
    return set_error("tooLarge", "The attachments of a message may total at most " +
                                     std::to_string(kMaxSizeAttachmentsPerEmail / (1024 * 1024)) +
                                     " MB.");
  return nullptr;
}

// Handles each entry of emails by itself: a refused one gets a SetError under its creation id and
// the loop goes on, so one bad entry does not stop the others. Only a fault in the arguments as a
// whole, such as emails not being an object, throws and ends the call.
Json email_import(const Json& args, RequestContext& ctx) {
  mail::Access access;
  std::string account = require_account(args, ctx, access);
  sharing::Rights rights(ctx.user.id, account, access);
  auto& store = ctx.mail.store();
  if (!args.contains("emails") || !args["emails"].is_object())
    throw MethodError("invalidArguments", "emails must be an object.");
  // Must be read before the loop stores anything, so that the old and the new state in the answer
  // enclose the imports.
  const std::string old_state = store.view_state(account, "Email", access);
  SetResponse out;
  for (auto& [cid, obj] : args["emails"].items()) {
    if (!rights.writes()) {
      out.not_created[cid] = set_error("forbidden", "This mailbox is shared read-only.");
      continue;
    }
    if (!obj.is_object() || !obj.contains("blobId") || !obj["blobId"].is_string() ||
        !obj.contains("mailboxIds") || !obj["mailboxIds"].is_object()) {
      out.not_created[cid] =
          set_error("invalidProperties", "An import needs blobId and mailboxIds.");
      continue;
    }
    auto targets = target_mailboxes(obj["mailboxIds"], account, rights, ctx);
    if (!targets) {
      Json e = set_error("invalidProperties", "mailboxIds must name folders of this account.");
      e["properties"] = Json::array({"mailboxIds"});
      out.not_created[cid] = e;
      continue;
    }
    // Only keywords whose value is true and that normalize_keyword accepts are kept; others are
    // dropped without refusing the message. The set merges spellings that normalize to the same
    // keyword.
    std::set<std::string> keywords;
    if (obj.contains("keywords") && obj["keywords"].is_object())
      for (auto& [k, on] : obj["keywords"].items())
        if (auto n = mail::normalize_keyword(k); n && on == true) keywords.insert(*n);
    std::string blob_id = obj["blobId"].get<std::string>();
    std::optional<mail::BlobData> blob;
    // The store is asked for the bytes only once the rights allow this blob. A blob the user may
    // not read therefore gets the same blobNotFound as one that does not exist.
    if (rights.may_read_blob(store, blob_id)) blob = store.blob(account, blob_id);
    if (!blob) {
      Json e = set_error("blobNotFound", "Unknown blob.");
      e["notFound"] = Json::array({blob_id});
      out.not_created[cid] = e;
      continue;
    }
    mime::ParsedMessage parsed = mime::parse_message(blob->bytes);
    if (Json refusal = over_limits(parsed); !refusal.is_null()) {
      out.not_created[cid] = refusal;
      continue;
    }
    mail::NewEmail email;
    // The bytes are moved, not copied, so blob->bytes must not be read after this line; parsing
    // has to come before it.
    email.raw = std::move(blob->bytes);
    email.mailbox_ids.assign(targets->begin(), targets->end());
    email.keywords = keywords;
    // The current time is the default. A receivedAt further down replaces it only when it is a
    // string that parses as a UTC date.
    email.received_at = ctx.app.now();
    email.authentication = mime::trusted_verdict(parsed.authentication_results,
                                                 ctx.app.options().trusted_authserv_ids);
    if (obj.contains("receivedAt") && obj["receivedAt"].is_string())
      if (auto t = mail::parse_utc_date(obj["receivedAt"].get<std::string>()))
        email.received_at = *t;
    std::string id = store.add_email(account, email);
    // Records the new id under its creation id in the call context, which can be null.
    if (ctx.call) ctx.call->created_ids[cid] = id;
    // Reads the row back because the answer needs its thread id and size. The blob id is the
    // e-mail id with its first letter replaced: m42 gives r42.
    auto row = store.email(id);
    out.created[cid] = Json{{"id", id},
                            {"blobId", "r" + id.substr(1)},
                            {"threadId", row->thread_id},
                            {"size", row->size}};
  }
  Json result = out.to_json(account, old_state, store.view_state(account, "Email", access));
  // SetResponse has the shape of a /set answer; an import only creates, so the update and destroy
  // members are taken out.
  result.erase("updated");
  result.erase("destroyed");
  result.erase("notUpdated");
  result.erase("notDestroyed");
  return result;
}

MethodRegistrar reg("Email/import", kMail, email_import);

}  // namespace

}  // namespace workspace::jmap
