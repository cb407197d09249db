// Mailbox/set's create.

#include "jmap/mailbox_set.h"

namespace workspace::jmap {

// Each creation stands alone: a failed check records its error under the creation id and moves on
// to the next. All checks run before store.create_mailbox, so a refused entry leaves nothing in
// the store.
void create_mailboxes(const Json& create, MailboxSet& call) {
  auto& [ctx, account, access, store, out] = call;
  for (auto& [cid, obj] : create.items()) {
    if (!obj.is_object()) {
      out.not_created[cid] = set_error("invalidProperties", "A folder needs a name.");
      continue;
    }
    if (Json e = MailboxSet::name_error(obj.contains("name") ? obj["name"] : Json());
        !e.is_null()) {
      out.not_created[cid] = e;
      continue;
    }
    std::optional<std::string> parent;
    if (obj.contains("parentId") && !call.parent_ok(obj["parentId"], parent)) {
      out.not_created[cid] = set_error("invalidProperties", "Unknown parent folder.");
      continue;
    }
    // An empty folders list means the share is not limited to certain folders. With a limited one,
    // a missing or null parentId would make a top-level folder, outside everything the delegate
    // was given.
    if (!access.folders.empty() && !parent) {
      out.not_created[cid] = set_error("forbidden", "Folders can only be made inside shared ones.");
      continue;
    }
    std::optional<std::string> color;
    if (obj.contains("color")) {
      if (!valid_color(obj["color"])) {
        out.not_created[cid] = set_error("invalidProperties", "color must be #rrggbb or null.");
        continue;
      }
      if (obj["color"].is_string()) color = obj["color"].get<std::string>();
    }
    std::string id =
        store.create_mailbox(account, obj["name"].get<std::string>(), parent, std::nullopt, color);
    if (!access.folders.empty()) {
      // A folder-limited delegate sees what it creates.
      for (mail::Share s : store.shares_of_owner(account))
        if (s.delegate_id == ctx.user.id) {
          s.folders.push_back(id);
          store.set_share(s);
        }
    }
    // ctx.call is null unless a running request supplies it, so it is tested first.
    if (ctx.call) ctx.call->created_ids[cid] = id;
    auto m = store.mailbox(id);
    // sort_order is read back from the store because create_mailbox is not given one; the counts
    // are zero as the folder is new.
    out.created[cid] = Json{{"id", id},          {"sortOrder", m->sort_order}, {"totalEmails", 0},
                            {"unreadEmails", 0}, {"totalThreads", 0},          {"unreadThreads", 0},
                            {"role", nullptr},   {"isSubscribed", true}};
  }
}

}  // namespace workspace::jmap
