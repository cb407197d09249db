#include "admin/audit.h"
#include "ai/endpoints.h"
#include "ai/providers.h"

namespace workspace::ai {

// Its stored key goes with it. Deleting the default leaves the tenant without
// AI until another provider is made the default.
Json delete_provider(http::JsonCall& call) {
  std::string id = call.request.matches[1].str();
  call.app.db().transaction([&] {
    auto p = providers::find(call.app, call.user().tenant_id, id);
    if (!p || !providers::remove(call.app, call.user().tenant_id, id))
      throw http::HttpError(404, "There is no such provider.");
    admin::audit(call.app, call.user(), "ai.provider.delete",
                 p->label.empty() ? p->kind : p->label);
  });
  return Json::object();
}

}  // namespace workspace::ai
