#include "ai/endpoints.h"
#include "ai/providers.h"

namespace workspace::ai {

// The key itself never leaves the server: `hasKey` tells whether one is kept.
Json list_providers(http::JsonCall& call) {
  Json out = Json::array();
  for (const Provider& p : providers::of_tenant(call.app, call.user().tenant_id))
    out.push_back({{"id", p.id},
                   {"kind", p.kind},
                   {"label", p.label},
                   {"baseUrl", p.base_url},
                   {"model", p.model},
                   {"enabled", p.enabled},
                   {"isDefault", p.is_default},
                   {"hasKey", p.has_key}});
  return {{"providers", out}};
}

}  // namespace workspace::ai
