// Mailbox/set: the account check and the answer; the pieces are in
// mailbox_create.cpp, mailbox_update.cpp and mailbox_destroy.cpp.

#include "jmap/mailbox_set.h"

#include "jmap/mail_limits.h"

namespace workspace::jmap {

// The length is size(), so it is counted in bytes: "é" in UTF-8 takes two. The type test comes
// first because get<std::string>() throws on anything else.
Json MailboxSet::name_error(const Json& v) {
  Json e;
  if (!v.is_string() || v.get<std::string>().empty())
    e = set_error("invalidProperties", "A folder needs a name.");
  else if (v.get<std::string>().size() > static_cast<std::size_t>(kMaxSizeMailboxName))
    e = set_error("invalidProperties",
                  "A folder name has at most " + std::to_string(kMaxSizeMailboxName) + " bytes.");
  if (!e.is_null()) e["properties"] = Json::array({"name"});
  return e;
}

// Writes `parent` only on success with a real folder. Null returns true and leaves it alone, so
// callers pass an empty optional and read empty as top level.
bool MailboxSet::parent_ok(const Json& v, std::optional<std::string>& parent) const {
  if (v.is_null()) return true;
  if (!v.is_string()) return false;
  // Resolved before the lookup, since the store and the visibility check work on real ids.
  std::string p = resolve_id(v.get<std::string>(), ctx);
  auto m = store.mailbox(p);
  if (!m || m->account_id != account || !access.sees_mailbox(p)) return false;
  parent = p;
  return true;
}

namespace {

Json mailbox_set(const Json& args, RequestContext& ctx) {
  auto [account, access] = writable(args, ctx);
  SetResponse out;
  auto& store = ctx.mail.store();
  // Must be read before any change, so the answer can give the state on both sides of the call.
  const std::string old_state = store.view_state(account, "Mailbox", access);
  // Holds references to the locals above, so it must not outlive this function. Creates run first
  // and destroys last, so an update can move a folder under one just created.
  MailboxSet call{ctx, account, access, store, out};
  if (args.contains("create") && args["create"].is_object()) create_mailboxes(args["create"], call);
  if (args.contains("update") && args["update"].is_object()) update_mailboxes(args["update"], call);
  if (auto ids = id_list(args, "destroy"))
    destroy_mailboxes(*ids, args.value("onDestroyRemoveEmails", false), call);
  return out.to_json(account, old_state, store.view_state(account, "Mailbox", access));
}

MethodRegistrar reg("Mailbox/set", kMail, mailbox_set);

}  // namespace

}  // namespace workspace::jmap
