#include "admin/admin.h"
#include "admin/audit.h"
#include "ai/endpoints.h"
#include "ai/providers.h"

namespace workspace::ai {

// The tenant has one default provider; it answers the AI requests while enabled.
Json set_default_provider(http::JsonCall& call) {
  std::string id = admin::text_member(call.body, "id", kMaxIdBytes);
  call.app.db().transaction([&] {
    auto p = providers::find(call.app, call.user().tenant_id, id);
    if (!p || !providers::set_default(call.app, call.user().tenant_id, id))
      throw http::HttpError(404, "There is no such provider.");
    admin::audit(call.app, call.user(), "ai.provider.default",
                 p->label.empty() ? p->kind : p->label);
  });
  return Json::object();
}

}  // namespace workspace::ai
