// Email/set: create (jmap/email_create.cpp), update and destroy.

#include <algorithm>
#include <set>

#include "jmap/email_json.h"
#include "jmap/set_response.h"

namespace workspace::jmap {

namespace {

// Checks that every mailbox id belongs to the account and is visible.
bool mailboxes_ok(const std::set<std::string>& ids, const sharing::Rights& rights,
                  mail::MailStore& store) {
  // The loop stops at the first id that fails, and an empty set passes. The caller hands over just
  // the folders being added, so folders the message is already in are not tested again, even ones
  // the delegate cannot see.
  for (const auto& id : ids) {
    if (!is_target_mailbox(store, rights.account_id(), rights, id)) return false;
  }
  return true;
}

}  // namespace

// Works on copies of the message's keywords and folders, applies each patch key to them, and
// writes to the store once the whole patch has passed. A refused patch therefore changes nothing.
// It returns JSON null on success and an error object otherwise. Email/set calls it for each
// update, and EmailSubmission/set calls it for onSuccessUpdateEmail.
Json apply_email_patch(const mail::EmailRow& e, const Json& patch, const sharing::Rights& rights,
                       RequestContext& ctx) {
  if (!patch.is_object()) return set_error("invalidPatch");
  if (!rights.writes()) return set_error("forbidden", "This mailbox is shared read-only.");
  std::set<std::string> keywords = e.keywords;
  std::set<std::string> mailboxes(e.mailbox_ids.begin(), e.mailbox_ids.end());
  bool kw_changed = false, mb_changed = false;
  // The JSON type keeps object keys sorted, so "keywords" comes before any "keywords/..." key, and
  // likewise for "mailboxIds". A full replacement is thus in place before single entries adjust
  // it.
  for (auto& [key, value] : patch.items()) {
    if (key == "keywords") {
      if (!value.is_object()) return set_error("invalidProperties", "keywords must be an object.");
      keywords.clear();
      for (auto& [k, on] : value.items()) {
        auto n = mail::normalize_keyword(k);
        // Membership is written as `true`; any other value, `false` included, refuses the whole
        // patch rather than being skipped.
        if (!n || on != true) return set_error("invalidProperties", "Bad keyword " + k + ".");
        keywords.insert(*n);
      }
      kw_changed = true;
    } else if (key.rfind("keywords/", 0) == 0) {
      // "keywords/" is 9 characters long, so "keywords/$seen" leaves "$seen". In this form true
      // adds the keyword, while null or false removes it; removing one that is not set does
      // nothing.
      auto n = mail::normalize_keyword(key.substr(9));
      if (!n) return set_error("invalidPatch", "Bad keyword.");
      if (value == true)
        keywords.insert(*n);
      else if (value.is_null() || value == false)
        keywords.erase(*n);
      else
        return set_error("invalidPatch");
      kw_changed = true;
    } else if (key == "mailboxIds") {
      if (!value.is_object())
        return set_error("invalidProperties", "mailboxIds must be an object.");
      // Folders the delegate cannot see stay as they are.
      std::set<std::string> next;
      // With folders {A, B}, B hidden from the delegate, and a patch naming only C, `next` starts
      // as {B} and ends as {B, C}: A is dropped because the delegate could see it and left it out.
      for (const auto& m : mailboxes)
        if (!rights.sees_mailbox(m)) next.insert(m);
      for (auto& [id, on] : value.items())
        if (on == true) next.insert(resolve_id(id, ctx));
      mailboxes = next;
      mb_changed = true;
    } else if (key.rfind("mailboxIds/", 0) == 0) {
      std::string id = resolve_id(key.substr(11), ctx);
      if (value == true)
        mailboxes.insert(id);
      else if (value.is_null() || value == false) {
        // A removal must be checked here, because a folder taken out of the set no longer shows up
        // in the check of added folders below. Additions need no check here for the same reason:
        // they are covered there.
        if (!rights.sees_mailbox(id)) return set_error("forbidden");
        mailboxes.erase(id);
      } else
        return set_error("invalidPatch");
      mb_changed = true;
    } else {
      return set_error("invalidProperties", "Only keywords and mailboxIds can change.");
    }
  }
  // Folder rules are judged on the final set, after all keys have been applied. A move such as A
  // to null and B to true passes in either order, although the set may be empty for a moment in
  // between.
  if (mb_changed) {
    std::set<std::string> added;
    for (const auto& m : mailboxes)
      if (std::find(e.mailbox_ids.begin(), e.mailbox_ids.end(), m) == e.mailbox_ids.end())
        added.insert(m);
    if (!mailboxes_ok(added, rights, ctx.mail.store()))
      return set_error("invalidProperties", "Unknown folder.");
    if (mailboxes.empty())
      return set_error("invalidProperties", "A message must stay in a folder.");
  }
  // Both writes come after the last possible refusal. Comparing with the stored values skips the
  // store call when a patch asks for what is already there.
  if (kw_changed && keywords != e.keywords) ctx.mail.store().set_keywords(e.id, keywords);
  // The stored folder list is turned into a set first, so a difference in order alone does not
  // count as a change.
  if (mb_changed && mailboxes != std::set<std::string>(e.mailbox_ids.begin(), e.mailbox_ids.end()))
    ctx.mail.store().set_mailboxes(e.id, mailboxes);
  return nullptr;
}

// Runs creates, then updates, then destroys, and gathers each object's outcome in a SetResponse.
// Badly shaped arguments throw before any object is touched; after that a failing object is
// reported under its own id and the rest carry on.
Json email_set(const Json& args, RequestContext& ctx) {
  mail::Access access;
  std::string account = require_account(args, ctx, access);
  sharing::Rights rights(ctx.user.id, account, access);
  auto& store = ctx.mail.store();
  // Must be read before the first change, since the answer gives it as the state the client's
  // changes started from.
  const std::string old_state = store.view_state(account, "Email", access);
  // A null member counts as absent. The shape of all three members is settled before any work,
  // because a throw after some creates had run would replace the answer that lists them.
  for (const char* key : {"create", "update"})
    if (args.contains(key) && !args[key].is_null() && !args[key].is_object())
      throw MethodError("invalidArguments", std::string(key) + " must be an object.");
  if (args.contains("destroy") && !args["destroy"].is_null()) {
    if (!args["destroy"].is_array())
      throw MethodError("invalidArguments", "destroy must be a list.");
    for (const Json& v : args["destroy"])
      if (!v.is_string()) throw MethodError("invalidArguments", "destroy must hold ids.");
  }
  // Nothing has changed on this path, so the old state is given for both the old and the new one.
  if (!rights.writes()) {
    // A read-only share refuses each change on its own, so that marking a
    // message read while browsing such a mailbox is quietly declined.
    return refuse_all(args, set_error("forbidden", "This mailbox is shared read-only."))
        .to_json(account, old_state, old_state);
  }
  SetResponse out;
  if (args.contains("create") && args["create"].is_object()) {
    for (auto& [cid, obj] : args["create"].items()) {
      Json error;
      // An empty id is the sign of failure, with the reason in `error`. An entry that is not an
      // object never reaches create_email, so `error` stays null and the general invalidProperties
      // is used.
      std::string id = obj.is_object() ? create_email(obj, rights, ctx, error) : "";
      if (id.empty()) {
        out.not_created[cid] = error.is_null() ? set_error("invalidProperties") : error;
        continue;
      }
      // `ctx.call` can be null, hence the test. The engine copies created_ids into the answer's
      // createdIds if the request carried that member.
      if (ctx.call) ctx.call->created_ids[cid] = id;
      auto row = store.email(id);
      // The blob id is the email id with its first character replaced by "r": an id "x42" would
      // give "r42".
      out.created[cid] = Json{{"id", id},
                              {"blobId", "r" + id.substr(1)},
                              {"threadId", row->thread_id},
                              {"size", row->size}};
    }
  }
  if (args.contains("update") && args["update"].is_object()) {
    for (auto& [raw_id, patch] : args["update"].items()) {
      std::string id = resolve_id(raw_id, ctx);
      auto e = store.email(id);
      // A message the caller may not see gets the same answer as one that does not exist, so the
      // reply does not reveal that it is there.
      if (!e || !rights.sees_email(*e)) {
        out.not_updated[raw_id] = set_error("notFound");
        continue;
      }
      // The row is read afresh for each entry, and the patch is compared with that row. Results
      // are filed under raw_id, the key the client sent, not under the resolved id.
      Json error = apply_email_patch(*e, patch, rights, ctx);
      if (error.is_null())
        out.updated[raw_id] = nullptr;
      else
        out.not_updated[raw_id] = error;
    }
  }
  if (args.contains("destroy") && args["destroy"].is_array()) {
    for (const Json& v : args["destroy"]) {
      std::string id = resolve_id(v.get<std::string>(), ctx);
      auto e = store.email(id);
      if (!e || !rights.sees_email(*e)) {
        out.not_destroyed[v.get<std::string>()] = set_error("notFound");
        continue;
      }
      store.destroy_email(id);
      // The id goes back as the client wrote it, while the store was given the resolved one.
      out.destroyed.push_back(v);
    }
  }
  // The new state is read after the last change, so it covers everything done above.
  return out.to_json(account, old_state, store.view_state(account, "Email", access));
}

namespace {
// Constructing this object at program start registers the method, so no other code has to call
// email_set by name. The capability is the one a request must list in `using`.
MethodRegistrar set("Email/set", kMail, email_set);
}  // namespace

}  // namespace workspace::jmap
