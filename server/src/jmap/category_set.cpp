// Category/set: categories span the whole account.

#include "jmap/category_json.h"
#include "jmap/mail_common.h"
#include "jmap/set_response.h"

namespace workspace::jmap {

namespace {

// Runs creates, then updates, then destroys. Each object succeeds or fails alone: an error goes
// into the matching not_ map and the loop moves on, so earlier changes stand. The old state is
// read before the first write, so the two states in the answer enclose the changes made here.
Json category_set(const Json& args, RequestContext& ctx) {
  auto [account, access] = writable(args, ctx);
  auto& store = ctx.mail.store();
  const std::string old_state = store.view_state(account, "Category", access);
  // Categories span the whole account (destroying one touches every message):
  // a folder-limited delegate may use them but not change them.
  if (!sharing::Rights(ctx.user.id, account, access).may_change_account_objects())
    return refuse_all(args,
                      set_error("forbidden", "Categories change only with the whole mailbox."))
        .to_json(account, old_state, old_state);
  SetResponse out;
  if (args.contains("create") && args["create"].is_object()) {
    for (auto& [cid, obj] : args["create"].items()) {
      if (!obj.is_object() || !obj.contains("name") || !obj["name"].is_string() ||
          obj["name"].get<std::string>().empty() ||
          (obj.contains("color") && !valid_color(obj["color"]))) {
        out.not_created[cid] =
            set_error("invalidProperties", "A category needs a name and a #rrggbb colour or none.");
        continue;
      }
      // Stays empty when the colour is missing or is a null that valid_color let through.
      std::optional<std::string> color;
      if (obj.contains("color") && obj["color"].is_string())
        color = obj["color"].get<std::string>();
      auto c = store.create_category(account, obj["name"].get<std::string>(), color);
      // Lets later method calls in the same request refer to the new category by its creation id.
      if (ctx.call) ctx.call->created_ids[cid] = c.id;
      out.created[cid] = category_json(c);
    }
  }
  if (args.contains("update") && args["update"].is_object()) {
    for (auto& [id, patch] : args["update"].items()) {
      // The lookup ties the id to this account; update_category below takes the id alone.
      auto c = store.category(account, id);
      if (!c) {
        out.not_updated[id] = set_error("notFound");
        continue;
      }
      // Starts from the stored values, because update_category writes both. A patch of just
      // {"name": "Work"} keeps the colour, while an accepted "color": null clears it.
      std::string name = c->name;
      std::optional<std::string> color = c->color;
      bool ok = patch.is_object();
      if (ok && patch.contains("name")) {
        ok = patch["name"].is_string() && !patch["name"].get<std::string>().empty();
        if (ok) name = patch["name"].get<std::string>();
      }
      if (ok && patch.contains("color")) {
        ok = valid_color(patch["color"]);
        if (ok)
          color = patch["color"].is_null() ? std::nullopt
                                           : std::optional(patch["color"].get<std::string>());
      }
      if (!ok) {
        out.not_updated[id] = set_error("invalidProperties");
        continue;
      }
      store.update_category(id, name, color);
      // In JMAP, null here means the server changed nothing beyond what the client asked for.
      out.updated[id] = nullptr;
    }
  }
  if (auto ids = id_list(args, "destroy")) {
    for (const auto& id : *ids) {
      if (!store.category(account, id)) {
        out.not_destroyed[id] = set_error("notFound");
        continue;
      }
      store.destroy_category(account, id);
      out.destroyed.push_back(id);
    }
  }
  return out.to_json(account, old_state, store.view_state(account, "Category", access));
}

MethodRegistrar reg("Category/set", kCategories, category_set);

}  // namespace

}  // namespace workspace::jmap
