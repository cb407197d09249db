// Category/get.

#include <algorithm>

#include "jmap/category_json.h"
#include "jmap/mail_common.h"

namespace workspace::jmap {

namespace {

Json category_get(const Json& args, RequestContext& ctx) {
  auto [account, access] = readable(args, ctx);
  auto ids = id_list(args);
  Json list = Json::array(), not_found = Json::array();
  // Filters the account's full list in memory, so the answer keeps the store's order and an id
  // asked for twice appears once. Without ids, the whole list is returned.
  for (const auto& c : ctx.mail.store().categories(account))
    if (!ids || std::find(ids->begin(), ids->end(), c.id) != ids->end())
      list.push_back(category_json(c));
  // Only requested ids can be missing, so notFound stays empty without them.
  if (ids)
    for (const auto& id : *ids)
      if (!ctx.mail.store().category(account, id)) not_found.push_back(id);
  return get_answer(ctx, account, "Category", access, std::move(list), std::move(not_found));
}

MethodRegistrar reg("Category/get", kCategories, category_get);

}  // namespace

}  // namespace workspace::jmap
