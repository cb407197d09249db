/*
 * Runs one AI request for a signed-in user: input_text validates the body's text, and ask finds
 * the tenant's active provider, takes a rate-limit slot, fetches the key and calls complete.
 */
#include "ai/client.h"
#include "ai/endpoints.h"
#include "ai/providers.h"
#include "ai/rate_limit.h"

namespace workspace::ai {

std::string input_text(const http::JsonCall& call) {
  auto it = call.body.find("text");
  if (it == call.body.end() || !it->is_string()) throw http::HttpError(400, "`text` is required.");
  const auto& text = it->get_ref<const std::string&>();
  if (text.size() > kMaxInputBytes)
    throw http::HttpError(413, "That text is too long for the AI (at most 2 MiB).");
  return text;
}

std::string ask(http::JsonCall& call, const std::string& instructions, const std::string& text) {
  auto provider = providers::active(call.app, call.user().tenant_id);
  if (!provider) throw http::HttpError(409, "AI is not enabled for your organisation.");
  // The name keeps the slot alive until ask returns or throws, so it covers the whole provider
  // call. Taking it after the provider check means a tenant without AI uses none.
  auto slot = rate_limit(call.app).take(call.user().id, call.app.now(), call.response);
  std::string key = providers::key_of(call.app, provider->tenant_id, provider->id);
  try {
    return complete(call.app, *provider, key, instructions, text);
  } catch (const http::HttpError& e) {
    // An endpoint the server may not use is the configuration's fault, not the caller's.
    if (e.status == 400) throw http::HttpError(502, e.what());
    // Other statuses, such as 504 for a timeout, reach the caller unchanged.
    throw;
  }
}

}  // namespace workspace::ai
