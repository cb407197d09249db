// Mailbox/set's update.

#include <algorithm>

#include "jmap/mailbox_set.h"

namespace workspace::jmap {

namespace {

// True when `candidate` is `id` or one of its descendants.
bool in_subtree(const std::vector<mail::Mailbox>& all, const std::string& id,
                std::string candidate) {
  // Climbs from the candidate towards the top. With C inside B inside A, asking about A and C
  // visits C, B, then A and returns true. The 1000 steps keep a loop in the stored parents from
  // running forever.
  for (int guard = 0; guard < 1000 && !candidate.empty(); ++guard) {
    if (candidate == id) return true;
    auto it =
        std::find_if(all.begin(), all.end(), [&](const auto& m) { return m.id == candidate; });
    // Reached the top level, or a folder absent from the list, without meeting `id`.
    if (it == all.end() || !it->parent_id) return false;
    candidate = *it->parent_id;
  }
  return false;
}

}  // namespace

// Each patch is handled in two passes: every property is checked first, then the store is written.
// One bad property thus leaves the whole folder as it was, while other folders in the call still
// go through.
void update_mailboxes(const Json& update, MailboxSet& call) {
  auto& [ctx, account, access, store, out] = call;
  for (auto& [id, patch] : update.items()) {
    auto m = store.mailbox(id);
    if (!m || m->account_id != account || !access.sees_mailbox(id)) {
      out.not_updated[id] = set_error("notFound");
      continue;
    }
    if (!patch.is_object()) {
      out.not_updated[id] = set_error("invalidPatch");
      continue;
    }
    // Holds a single error; when several properties fail, the last one checked is reported.
    Json error;
    std::optional<std::string> new_parent;
    // Tells "parentId": null, a move to the top level, from a patch without parentId. new_parent
    // is empty in both cases.
    bool set_parent = false;
    for (auto& [key, value] : patch.items()) {
      if (key == "name") {
        if (Json e = MailboxSet::name_error(value); !e.is_null()) error = e;
      } else if (key == "parentId") {
        // Read afresh for each move, because an earlier patch in this call may already have
        // changed the tree.
        auto all = store.mailboxes(account);
        // A folder placed under itself or a descendant would form a loop cut off from the top
        // level.
        if (!call.parent_ok(value, new_parent) || (new_parent && in_subtree(all, id, *new_parent)))
          error = set_error("invalidProperties", "That parent is not possible.");
        set_parent = true;
      } else if (key == "color") {
        if (!valid_color(value))
          error = set_error("invalidProperties", "color must be #rrggbb or null.");
      } else if (key == "sortOrder") {
        if (!value.is_number_integer())
          error = set_error("invalidProperties", "sortOrder must be a number.");
      } else if (key != "isSubscribed") {
        error = set_error("invalidProperties", "Unknown or read-only property " + key + ".");
      }
    }
    if (!error.is_null()) {
      out.not_updated[id] = error;
      continue;
    }
    if (patch.contains("name")) store.rename_mailbox(id, patch["name"].get<std::string>());
    if (set_parent) store.set_mailbox_parent(id, new_parent);
    if (patch.contains("color"))
      store.set_mailbox_color(id, patch["color"].is_null()
                                      ? std::nullopt
                                      : std::optional(patch["color"].get<std::string>()));
    if (patch.contains("sortOrder"))
      store.set_mailbox_sort_order(id, patch["sortOrder"].get<std::int64_t>());
    // Null tells the client that the server changed nothing beyond what it asked for.
    out.updated[id] = nullptr;
  }
}

}  // namespace workspace::jmap
