// Mailbox, Email, Thread and Category methods.

#include <algorithm>
#include <regex>

#include "jmap/email_json.h"
#include "jmap/mail_common.h"
#include "jmap/mail_limits.h"
#include "jmap/set_response.h"
#include "mime/build.h"

namespace workspace::jmap {

namespace {

using mail::Access;

// Serves the get and set methods for folders and categories, and the get methods for e-mails and
// threads. Each handler first resolves the account and the caller's access, then reads or changes
// the mail store, and answers with a state string computed for that access. Objects of another
// account are reported as not found, and so are folders, e-mails and threads the caller cannot
// see. The set methods work through create, update and destroy in that order and gather an outcome
// per object, so one bad entry does not stop the others.
bool valid_color(const Json& v) {
  static const std::regex hex("^#[0-9a-fA-F]{6}$");
  return v.is_null() || (v.is_string() && std::regex_match(v.get<std::string>(), hex));
}

// ---- Mailbox -----------------------------------------------------------------

Json mailbox_json(const mail::Mailbox& m, const Access& a) {
  // Most rights follow the write access alone. Folders with a role are shown as neither renamable
  // nor deletable even to a writer, and maySubmit depends on the separate send right.
  bool write = a.write;
  return Json{{"id", m.id},
              {"name", m.name},
              {"parentId", string_or_null(m.parent_id)},
              {"role", string_or_null(m.role)},
              {"sortOrder", m.sort_order},
              {"totalEmails", m.total},
              {"unreadEmails", m.unread},
              {"totalThreads", m.total_threads},
              {"unreadThreads", m.unread_threads},
              {"color", string_or_null(m.color)},
              {"isSubscribed", true},
              {"myRights",
               {{"mayReadItems", true},
                {"mayAddItems", write},
                {"mayRemoveItems", write},
                {"maySetSeen", write},
                {"maySetKeywords", write},
                {"mayCreateChild", write},
                {"mayRename", write && !m.role},
                {"mayDelete", write && !m.role},
                {"maySubmit", a.send}}}};
}

Json mailbox_get(const Json& args, RequestContext& ctx) {
  Access access;
  std::string account = require_account(args, ctx, access);
  auto ids = id_list(args);
  Json list = Json::array(), not_found = Json::array();
  // All folders are loaded once and then filtered or searched in memory, so a long id list costs
  // no further store calls.
  std::vector<mail::Mailbox> all = ctx.mail.store().mailboxes(account);
  if (!ids) {
    for (const auto& m : all)
      if (access.sees_mailbox(m.id)) list.push_back(mailbox_json(m, access));
  } else {
    for (const auto& id : *ids) {
      // A folder that exists but is hidden from the caller lands in notFound just like an unknown
      // id, so the answer does not reveal it.
      auto it = std::find_if(all.begin(), all.end(), [&](const auto& m) { return m.id == id; });
      if (it != all.end() && access.sees_mailbox(id))
        list.push_back(mailbox_json(*it, access));
      else
        not_found.push_back(id);
    }
  }
  if (args.contains("properties") && args["properties"].is_array()) {
    for (Json& m : list) {
      // Starting from the id keeps it in the answer even when `properties` leaves it out.
      Json slim{{"id", m["id"]}};
      for (const Json& p : args["properties"])
        if (p.is_string() && m.contains(p.get<std::string>()))
          slim[p.get<std::string>()] = m[p.get<std::string>()];
      m = slim;
    }
  }
  return Json{{"accountId", account},
              {"state", ctx.mail.store().view_state(account, "Mailbox", access)},
              {"list", list},
              {"notFound", not_found}};
}

// True when `candidate` is `id` or one of its descendants.
bool in_subtree(const std::vector<mail::Mailbox>& all, const std::string& id,
                std::string candidate) {
  // Climbs from the candidate towards the root. With C inside B inside A, asking whether C is
  // under A checks C, then B, then A and returns true. The step limit ends the walk should the
  // stored parents ever form a loop.
  for (int guard = 0; guard < 1000 && !candidate.empty(); ++guard) {
    if (candidate == id) return true;
    auto it =
        std::find_if(all.begin(), all.end(), [&](const auto& m) { return m.id == candidate; });
    if (it == all.end() || !it->parent_id) return false;
    candidate = *it->parent_id;
  }
  return false;
}

Json mailbox_set(const Json& args, RequestContext& ctx) {
  Access access;
  std::string account = require_writable(args, ctx, access);
  auto& store = ctx.mail.store();
  // Must be read before the first change, since the answer reports the state before and after the
  // call.
  const std::string old_state = store.view_state(account, "Mailbox", access);
  SetResponse out;
  // A name is 1 to kMaxSizeMailboxName octets, as the session announces.
  auto mailbox_name_error = [](const Json& v) {
    // A null result means the name is fine. Length is counted in bytes, not characters: 128
    // letters of two bytes each in UTF-8 make 256 and are refused, as the limit is 255.
    Json e;
    if (!v.is_string() || v.get<std::string>().empty())
      e = set_error("invalidProperties", "A folder needs a name.");
    else if (v.get<std::string>().size() > static_cast<std::size_t>(kMaxSizeMailboxName))
      e = set_error("invalidProperties",
                    "A folder name has at most " + std::to_string(kMaxSizeMailboxName) + " bytes.");
    if (!e.is_null()) e["properties"] = Json::array({"name"});
    return e;
  };
  // Null is accepted and leaves `parent` unset, which stands for the top level. `parent` is
  // written only when the folder passes every check, so a refused value never reaches the caller.
  auto parent_ok = [&](const Json& v, std::optional<std::string>& parent) {
    if (v.is_null()) return true;
    if (!v.is_string()) return false;
    std::string p = resolve_id(v.get<std::string>(), ctx);
    auto m = store.mailbox(p);
    if (!m || m->account_id != account || !access.sees_mailbox(p)) return false;
    parent = p;
    return true;
  };
  if (args.contains("create") && args["create"].is_object()) {
    for (auto& [cid, obj] : args["create"].items()) {
      if (!obj.is_object()) {
        out.not_created[cid] = set_error("invalidProperties", "A folder needs a name.");
        continue;
      }
      // A missing name is passed on as null, so it fails with the same error as an empty one.
      if (Json e = mailbox_name_error(obj.contains("name") ? obj["name"] : Json()); !e.is_null()) {
        out.not_created[cid] = e;
        continue;
      }
      std::optional<std::string> parent;
      if (obj.contains("parentId") && !parent_ok(obj["parentId"], parent)) {
        out.not_created[cid] = set_error("invalidProperties", "Unknown parent folder.");
        continue;
      }
      // An empty folder list means access to the whole mailbox. A delegate limited to some folders
      // must name a parent, and parent_ok has already made sure that the parent is one they can
      // see.
      if (!access.folders.empty() && !parent) {
        out.not_created[cid] =
            set_error("forbidden", "Folders can only be made inside shared ones.");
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
      std::string id = store.create_mailbox(account, obj["name"].get<std::string>(), parent,
                                            std::nullopt, color);
      if (!access.folders.empty()) {
        // A folder-limited delegate sees what it creates.
        for (mail::Share s : store.shares_of_owner(account))
          if (s.delegate_id == ctx.user.id) {
            // The loop variable is a copy, so the added folder takes effect only through the
            // set_share call that follows.
            s.folders.push_back(id);
            store.set_share(s);
          }
      }
      // Lets a later create in this call, or a later method in the same request, name this folder
      // as "#" plus its creation id.
      if (ctx.call) ctx.call->created_ids[cid] = id;
      auto m = store.mailbox(id);
      // Returns the values the client did not choose itself. The counts are zero because the
      // folder has just been made.
      out.created[cid] =
          Json{{"id", id},          {"sortOrder", m->sort_order}, {"totalEmails", 0},
               {"unreadEmails", 0}, {"totalThreads", 0},          {"unreadThreads", 0},
               {"role", nullptr},   {"isSubscribed", true}};
    }
  }
  if (args.contains("update") && args["update"].is_object()) {
    for (auto& [id, patch] : args["update"].items()) {
      auto m = store.mailbox(id);
      if (!m || m->account_id != account || !access.sees_mailbox(id)) {
        out.not_updated[id] = set_error("notFound");
        continue;
      }
      if (!patch.is_object()) {
        out.not_updated[id] = set_error("invalidPatch");
        continue;
      }
      // The whole patch is checked before anything is written, so a single bad property leaves the
      // folder unchanged. When several are bad, the last one checked is reported.
      Json error;
      std::optional<std::string> new_parent;
      // A separate flag is needed because an empty new_parent is itself a valid request: move the
      // folder to the top level.
      bool set_parent = false;
      for (auto& [key, value] : patch.items()) {
        if (key == "name") {
          if (Json e = mailbox_name_error(value); !e.is_null()) error = e;
        } else if (key == "parentId") {
          // A folder must not move into itself or its own descendants, or that branch would become
          // a loop cut off from the root. Moving A under its child B is refused, because climbing
          // from B reaches A.
          auto all = store.mailboxes(account);
          if (!parent_ok(value, new_parent) || (new_parent && in_subtree(all, id, *new_parent)))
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
      // Runs only if parentId was in the patch. Without that test, a plain rename would also move
      // the folder to the top level.
      if (set_parent) store.set_mailbox_parent(id, new_parent);
      if (patch.contains("color"))
        store.set_mailbox_color(id, patch["color"].is_null()
                                        ? std::nullopt
                                        : std::optional(patch["color"].get<std::string>()));
      if (patch.contains("sortOrder"))
        store.set_mailbox_sort_order(id, patch["sortOrder"].get<std::int64_t>());
      // Null tells the client that the update went through and there are no further server-made
      // changes to report.
      out.updated[id] = nullptr;
    }
  }
  if (auto ids = id_list(args, "destroy")) {
    bool remove_emails = args.value("onDestroyRemoveEmails", false);
    for (const auto& id : *ids) {
      auto m = store.mailbox(id);
      if (!m || m->account_id != account || !access.sees_mailbox(id)) {
        out.not_destroyed[id] = set_error("notFound");
        continue;
      }
      // Any role at all protects a folder from deletion, in line with the mayDelete right in
      // mailbox_json.
      if (m->role) {
        out.not_destroyed[id] = set_error("forbidden", "System folders cannot be deleted.");
        continue;
      }
      // This has to come before the folder is destroyed, because the messages are found through
      // it. Only those filed in this folder alone are deleted: one that is also in a second folder
      // has two mailbox ids and is kept.
      if (remove_emails) {
        mail::EmailQuery q;
        q.in_mailbox = id;
        q.limit = 1000000;
        auto held = store.query(account, q);
        for (const auto& e : store.emails(held.ids))
          if (e.mailbox_ids.size() == 1) store.destroy_email(e.id);
      }
      store.destroy_mailbox(id);
      out.destroyed.push_back(id);
    }
  }
  return out.to_json(account, old_state, store.view_state(account, "Mailbox", access));
}

// ---- Email/get ---------------------------------------------------------------

Json email_get(const Json& args, RequestContext& ctx) {
  Access access;
  std::string account = require_account(args, ctx, access);
  auto ids = id_list(args);
  // Unlike Mailbox/get, a missing or null id list is refused, so a client cannot pull in a whole
  // account by leaving it out.
  if (!ids) throw MethodError("requestTooLarge", "Name the e-mails to fetch.");
  // Checked before any row is loaded: 1000 ids pass and 1001 fail the whole call.
  if (ids->size() > 1000) throw MethodError("requestTooLarge", "At most 1000 ids.");
  EmailFetch fetch = email_fetch(args, ctx.call);
  std::vector<std::string> resolved;
  // An e-mail created earlier in the request can be named by its creation id. From here on the
  // real ids are used, in notFound as well; a reference that cannot be resolved stays as it was
  // given.
  for (const auto& id : *ids) resolved.push_back(resolve_id(id, ctx));
  // The store is asked once for all rows, and the loop then matches them to the ids, so the answer
  // keeps the order of the request.
  auto rows = ctx.mail.store().emails(resolved);
  Json list = Json::array(), not_found = Json::array();
  for (const auto& id : resolved) {
    auto it = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.id == id; });
    // The store call above takes ids without an account, so ownership has to be checked here,
    // along with whether the e-mail lies in a folder the caller may see.
    if (it == rows.end() || it->account_id != account || !email_visible(*it, access)) {
      not_found.push_back(id);
      continue;
    }
    list.push_back(email_json(*it, fetch, ctx.mail.store()));
  }
  return Json{{"accountId", account},
              {"state", ctx.mail.store().view_state(account, "Email", access)},
              {"list", list},
              {"notFound", not_found}};
}

// ---- Thread/get --------------------------------------------------------------

Json thread_get(const Json& args, RequestContext& ctx) {
  Access access;
  std::string account = require_account(args, ctx, access);
  auto ids = id_list(args);
  if (!ids) throw MethodError("requestTooLarge", "Name the threads to fetch.");
  Json list = Json::array(), not_found = Json::array();
  for (const auto& id : *ids) {
    // A thread is looked up by id alone, so comparing its account keeps other accounts' threads
    // out.
    if (ctx.mail.store().thread_account(id) != account) {
      not_found.push_back(id);
      continue;
    }
    Json email_ids = Json::array();
    for (const auto& e : ctx.mail.store().emails(ctx.mail.store().thread_emails(id)))
      if (email_visible(e, access)) email_ids.push_back(e.id);
    // A thread whose e-mails are all hidden from the caller is reported as not found rather than
    // as an empty thread, which would show that it exists.
    if (email_ids.empty())
      not_found.push_back(id);
    else
      list.push_back(Json{{"id", id}, {"emailIds", email_ids}});
  }
  return Json{{"accountId", account},
              {"state", ctx.mail.store().view_state(account, "Thread", access)},
              {"list", list},
              {"notFound", not_found}};
}

// ---- Category ----------------------------------------------------------------

Json category_json(const mail::Category& c) {
  return Json{
      {"id", c.id}, {"name", c.name}, {"color", string_or_null(c.color)}, {"keyword", c.keyword()}};
}

Json category_get(const Json& args, RequestContext& ctx) {
  Access access;
  std::string account = require_account(args, ctx, access);
  auto ids = id_list(args);
  Json list = Json::array(), not_found = Json::array();
  // Walks the stored categories rather than the wanted ids, so the answer follows the store's
  // order and an id given twice yields one entry. Access to certain folders only does not narrow
  // the list.
  for (const auto& c : ctx.mail.store().categories(account))
    if (!ids || std::find(ids->begin(), ids->end(), c.id) != ids->end())
      list.push_back(category_json(c));
  // The pass above cannot notice unknown ids, so they are collected in a second one. Without an id
  // list nothing can be missing.
  if (ids)
    for (const auto& id : *ids)
      if (!ctx.mail.store().category(account, id)) not_found.push_back(id);
  return Json{{"accountId", account},
              {"state", ctx.mail.store().view_state(account, "Category", access)},
              {"list", list},
              {"notFound", not_found}};
}

Json category_set(const Json& args, RequestContext& ctx) {
  Access access;
  std::string account = require_writable(args, ctx, access);
  auto& store = ctx.mail.store();
  // Read ahead of the rights check because a refusal reports it as both the old and the new state,
  // as nothing has changed.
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
      // The order of the tests matters: each one makes the next read valid, so the name is read
      // only from an object that has one, and tested for emptiness only once it is known to be a
      // string.
      if (!obj.is_object() || !obj.contains("name") || !obj["name"].is_string() ||
          obj["name"].get<std::string>().empty() ||
          (obj.contains("color") && !valid_color(obj["color"]))) {
        out.not_created[cid] =
            set_error("invalidProperties", "A category needs a name and a #rrggbb colour or none.");
        continue;
      }
      std::optional<std::string> color;
      if (obj.contains("color") && obj["color"].is_string())
        color = obj["color"].get<std::string>();
      auto c = store.create_category(account, obj["name"].get<std::string>(), color);
      // Makes the new id available to later "#" references in the same request.
      if (ctx.call) ctx.call->created_ids[cid] = c.id;
      out.created[cid] = category_json(c);
    }
  }
  if (args.contains("update") && args["update"].is_object()) {
    for (auto& [id, patch] : args["update"].items()) {
      auto c = store.category(account, id);
      if (!c) {
        out.not_updated[id] = set_error("notFound");
        continue;
      }
      // Both values start from what is stored, because update_category writes the two together. A
      // patch of only {"color": null} therefore clears the colour and keeps the name.
      std::string name = c->name;
      std::optional<std::string> color = c->color;
      // Once a check fails, the remaining ones are skipped and nothing is written for this
      // category.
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
      out.updated[id] = nullptr;
    }
  }
  if (auto ids = id_list(args, "destroy")) {
    for (const auto& id : *ids) {
      // Looked up within the account, so the id of another account's category counts as not found.
      if (!store.category(account, id)) {
        out.not_destroyed[id] = set_error("notFound");
        continue;
      }
      store.destroy_category(account, id);
      out.destroyed.push_back(id);
    }
  }
  // The new state is read only here, after the last change, so that it covers everything done
  // above.
  return out.to_json(account, old_state, store.view_state(account, "Category", access));
}

// These static objects register the handlers when the program starts, each under its method name
// and capability. The category methods belong to kCategories, apart from the standard mail ones.
MethodRegistrar r1("Mailbox/get", kMail, mailbox_get);
MethodRegistrar r2("Mailbox/set", kMail, mailbox_set);
MethodRegistrar r4("Email/get", kMail, email_get);
MethodRegistrar r6("Thread/get", kMail, thread_get);
MethodRegistrar r7("Category/get", kCategories, category_get);
MethodRegistrar r8("Category/set", kCategories, category_set);

}  // namespace

}  // namespace workspace::jmap
