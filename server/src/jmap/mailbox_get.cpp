// Mailbox/get.

#include <algorithm>

#include "jmap/mail_common.h"

namespace workspace::jmap {

namespace {

// Write access holds for the account as a whole, so each folder gets the same rights from it,
// except that one with a role can't be renamed or deleted. Sending is a separate right and doesn't
// follow from write.
Json mailbox_json(const mail::Mailbox& m, const mail::Access& a) {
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
  auto [account, access] = readable(args, ctx);
  auto ids = id_list(args);
  // Loaded once and searched in memory, so a request for many ids costs a single read of the
  // store.
  std::vector<mail::Mailbox> all = ctx.mail.store().mailboxes(account);
  Json list = Json::array(), not_found = Json::array();
  // Without an id list, every visible folder is returned and not_found stays empty.
  if (!ids) {
    for (const auto& m : all)
      if (access.sees_mailbox(m.id)) list.push_back(mailbox_json(m, access));
  } else {
    for (const auto& id : *ids) {
      auto it = std::find_if(all.begin(), all.end(), [&](const auto& m) { return m.id == id; });
      // A hidden folder is reported as not found, exactly like an unknown id.
      if (it != all.end() && access.sees_mailbox(id))
        list.push_back(mailbox_json(*it, access));
      else
        not_found.push_back(id);
    }
  }
  if (args.contains("properties") && args["properties"].is_array()) {
    for (Json& m : list) {
      // The id is kept whether asked for or not. Names the folder lacks are skipped without an
      // error: properties ["name", "foo"] yields id and name.
      Json slim{{"id", m["id"]}};
      for (const Json& p : args["properties"])
        if (p.is_string() && m.contains(p.get<std::string>()))
          slim[p.get<std::string>()] = m[p.get<std::string>()];
      m = slim;
    }
  }
  return get_answer(ctx, account, "Mailbox", access, std::move(list), std::move(not_found));
}

MethodRegistrar reg("Mailbox/get", kMail, mailbox_get);

}  // namespace

}  // namespace workspace::jmap
