#include "admin/admin.h"
#include "ai/client.h"
#include "ai/endpoints.h"
#include "ai/providers.h"
#include "ai/rate_limit.h"
#include "ai/wire.h"

namespace workspace::ai {

// Asks the endpoint for its model list. The key is the typed one; without
// one, the stored key of the provider named by `id` (a saved provider can be
// tested again without typing its key). `kind` picks the protocol (the
// OpenAI-compatible one when absent). Whatever goes wrong is `ok` false with
// the reason in `detail`; only a request that is itself wrong is refused.
Json test_connection(http::JsonCall& call) {
  const Json& b = call.body;
  std::string base_url = trimmed(admin::text_member(b, "baseUrl", kMaxUrlBytes));
  std::string key = trimmed(json_string(b, "apiKey"));
  if (key.size() > kMaxKeyBytes) throw http::HttpError(400, "`apiKey` is too long.");
  std::string kind = json_string(b, "kind", "custom");
  std::string id = json_string(b, "id");
  if (!id.empty()) {
    auto p = providers::find(call.app, call.user().tenant_id, id);
    if (p && !b.contains("kind")) kind = p->kind;
    if (p && key.empty()) key = providers::key_of(call.app, call.user().tenant_id, id);
  }
  std::string error;
  if (!parse_base_url(base_url, error)) throw http::HttpError(400, error);
  auto slot = rate_limit(call.app).take(call.user().id, call.app.now(), call.response);
  try {
    std::size_t n = count_models(call.app, kind, base_url, key);
    return {{"ok", true}, {"models", n}};
  } catch (const http::HttpError& e) {
    return {{"ok", false}, {"models", 0}, {"detail", e.what()}};
  }
}

}  // namespace workspace::ai
