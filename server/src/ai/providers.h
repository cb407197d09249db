#pragma once

// The AI providers of a tenant, as the administrators configured them. The
// API key is sealed with the data folder's key before it reaches the
// database and is opened only to be sent to the provider itself.

#include <optional>
#include <string>
#include <vector>

#include "app/app.h"

namespace workspace::ai {

struct Provider {
  std::string id;
  std::string tenant_id;
  std::string kind;  // "ollama", "kiv", "openai", "anthropic", "custom"
  std::string label;
  std::string base_url;
  std::string model;  // names joined by ","; the first is the primary model
  bool enabled = false;
  bool is_default = false;
  bool has_key = false;
};

// What an administrator saves; `api_key` empty keeps the stored key.
struct ProviderChange {
  std::string id;
  std::string kind;
  std::string label;
  std::string base_url;
  std::string model;
  bool enabled = false;
  std::string api_key;
};

namespace providers {

// The tenant's providers in the order they were first saved.
std::vector<Provider> of_tenant(App& app, const std::string& tenant_id);
// One provider of the tenant; nothing when it is another tenant's or unknown.
std::optional<Provider> find(App& app, const std::string& tenant_id, const std::string& id);
// The provider answering the tenant's AI requests: the default, when enabled.
std::optional<Provider> active(App& app, const std::string& tenant_id);
bool ai_enabled(App& app, const std::string& tenant_id);

// Creates or updates. An id that belongs to another tenant is refused
// (HttpError 404). A provider switched on while the tenant has no enabled
// default becomes the default. Returns whether it was created.
bool save(App& app, const std::string& tenant_id, const ProviderChange& change);
// Makes the provider the tenant's only default; false when unknown.
bool set_default(App& app, const std::string& tenant_id, const std::string& id);
// False when unknown.
bool remove(App& app, const std::string& tenant_id, const std::string& id);

// The stored key in clear, for the request to the provider only; empty when none.
std::string key_of(App& app, const std::string& tenant_id, const std::string& id);

// The primary model: the first name of `model`, trimmed.
std::string primary_model(const std::string& model);

}  // namespace providers

}  // namespace workspace::ai
