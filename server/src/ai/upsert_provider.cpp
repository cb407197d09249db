#include <array>

#include "admin/admin.h"
#include "admin/audit.h"
#include "ai/endpoints.h"
#include "ai/providers.h"
#include "ai/wire.h"

namespace workspace::ai {

namespace {

constexpr std::array<const char*, 5> kKinds = {"ollama", "kiv", "openai", "anthropic", "custom"};

// An optional text member: "" when absent or null.
std::string optional_text(const Json& body, const char* key, std::size_t max_bytes) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return "";
  if (!it->is_string()) throw http::HttpError(400, std::string("`") + key + "` must be text.");
  if (it->get_ref<const std::string&>().size() > max_bytes)
    throw http::HttpError(400, std::string("`") + key + "` is too long.");
  return it->get<std::string>();
}

bool has_control_characters(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

}  // namespace

// Creates the provider or updates the tenant's own one of that id. Without
// `apiKey` the stored key stays. The endpoint may be empty (not set yet);
// otherwise it must be an http(s) address.
Json upsert_provider(http::JsonCall& call) {
  const Json& b = call.body;
  ProviderChange c;
  c.id = admin::text_member(b, "id", kMaxIdBytes);
  c.kind = admin::text_member(b, "kind", 20);
  bool known = false;
  for (const char* k : kKinds) known = known || c.kind == k;
  if (!known)
    throw http::HttpError(400, "`kind` must be ollama, kiv, openai, anthropic or custom.");
  c.label = optional_text(b, "label", kMaxLabelBytes);
  c.base_url = trimmed(optional_text(b, "baseUrl", kMaxUrlBytes));
  c.model = optional_text(b, "model", kMaxModelBytes);
  c.enabled = admin::bool_member(b, "enabled");
  c.api_key = trimmed(optional_text(b, "apiKey", kMaxKeyBytes));
  if (has_control_characters(c.id) || has_control_characters(c.label) ||
      has_control_characters(c.model) || has_control_characters(c.api_key))
    throw http::HttpError(400, "The provider holds characters that cannot be used.");
  if (!c.base_url.empty()) {
    std::string error;
    if (!parse_base_url(c.base_url, error)) throw http::HttpError(400, error);
  }
  call.app.db().transaction([&] {
    providers::save(call.app, call.user().tenant_id, c);
    // The detail is data (the kind and its endpoint), worded by the console.
    std::string detail = c.base_url.empty() ? c.kind : c.kind + " " + c.base_url;
    admin::audit(call.app, call.user(), "ai.provider.save", c.label.empty() ? c.kind : c.label,
                 detail);
  });
  return Json::object();
}

}  // namespace workspace::ai
