/*
 * Keeps the tenants' AI providers in `ai_providers`. The reads that return a Provider share one
 * column list and one row mapper, and carry only a flag for the key; `key_of` is what opens the
 * sealed value. `save` and `set_default` work in transactions and leave a tenant with at most one
 * default, which `active` and `ai_enabled` count only while it is enabled.
 */
#include "ai/providers.h"

#include "http/endpoint.h"

namespace workspace::ai::providers {

namespace {

// The order must match the indexes in `from_row`.
constexpr const char* kColumns =
    "id, tenant_id, kind, label, base_url, model, enabled, is_default, sealed_key IS NOT NULL";

Provider from_row(const Row& r) {
  return {r.text(0), r.text(1),    r.text(2),    r.text(3),   r.text(4),
          r.text(5), r.boolean(6), r.boolean(7), r.boolean(8)};
}

bool has_enabled_default(App& app, const std::string& tenant_id) {
  return app.db()
      .query_one(
          "SELECT 1 FROM ai_providers WHERE tenant_id = ? AND enabled = 1 AND is_default = 1",
          tenant_id)
      .has_value();
}

}  // namespace

std::vector<Provider> of_tenant(App& app, const std::string& tenant_id) {
  std::vector<Provider> out;
  // `rowid` settles the order of providers saved at the same `created_at`.
  for (const Row& r :
       app.db().query(std::string("SELECT ") + kColumns +
                          " FROM ai_providers WHERE tenant_id = ? ORDER BY created_at, rowid",
                      tenant_id))
    out.push_back(from_row(r));
  return out;
}

std::optional<Provider> find(App& app, const std::string& tenant_id, const std::string& id) {
  auto r = app.db().query_one(
      std::string("SELECT ") + kColumns + " FROM ai_providers WHERE tenant_id = ? AND id = ?",
      tenant_id, id);
  if (!r) return std::nullopt;
  return from_row(*r);
}

// A disabled default gives nothing, even if the tenant has other enabled providers.
std::optional<Provider> active(App& app, const std::string& tenant_id) {
  auto r = app.db().query_one(std::string("SELECT ") + kColumns +
                                  " FROM ai_providers WHERE tenant_id = ? AND enabled = 1 AND "
                                  "is_default = 1 ORDER BY created_at LIMIT 1",
                              tenant_id);
  if (!r) return std::nullopt;
  return from_row(*r);
}

bool ai_enabled(App& app, const std::string& tenant_id) {
  return has_enabled_default(app, tenant_id);
}

bool save(App& app, const std::string& tenant_id, const ProviderChange& c) {
  return app.db().transaction([&] {
    // Looked up by id alone, because ids are unique across tenants: another tenant's row must end
    // in 404 here, not be overwritten by the UPDATE below, which filters by id only.
    auto owner = app.db().query_one("SELECT tenant_id FROM ai_providers WHERE id = ?", c.id);
    if (owner && owner->text(0) != tenant_id)
      throw http::HttpError(404, "There is no such provider.");
    // Stays unset without a new key. The INSERT then stores NULL, while `coalesce` in the UPDATE
    // falls back to the key already stored.
    std::optional<std::string> sealed;
    if (!c.api_key.empty()) sealed = app.secret_box().seal(c.api_key);
    bool created = !owner;
    if (created) {
      app.db().execute(
          "INSERT INTO ai_providers(id, tenant_id, kind, label, base_url, model, enabled, "
          "sealed_key, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
          c.id, tenant_id, c.kind, c.label, c.base_url, c.model, c.enabled, sealed, app.now());
    } else {
      // `created_at` and `is_default` are left alone, so an edited provider keeps its place in the
      // list and its default mark.
      app.db().execute(
          "UPDATE ai_providers SET kind = ?, label = ?, base_url = ?, model = ?, enabled = ?, "
          "sealed_key = coalesce(?, sealed_key) WHERE id = ?",
          c.kind, c.label, c.base_url, c.model, c.enabled, sealed, c.id);
    }
    // Must follow the write, since `set_default` has to find the row. If default A is disabled and
    // B is saved enabled, B takes over and A loses its mark.
    if (c.enabled && !has_enabled_default(app, tenant_id)) set_default(app, tenant_id, c.id);
    return created;
  });
}

bool set_default(App& app, const std::string& tenant_id, const std::string& id) {
  return app.db().transaction([&] {
    if (!find(app, tenant_id, id)) return false;
    app.db().execute(
        "UPDATE ai_providers SET is_default = 0 WHERE tenant_id = ? AND is_default = 1 AND id <> ?",
        tenant_id, id);
    // Both updates skip rows that already hold the wanted value: the table's update trigger raises
    // the session generation for each row written, so choosing the current default again changes
    // nothing.
    app.db().execute("UPDATE ai_providers SET is_default = 1 WHERE id = ? AND is_default = 0", id);
    return true;
  });
}

bool remove(App& app, const std::string& tenant_id, const std::string& id) {
  return app.db().execute("DELETE FROM ai_providers WHERE tenant_id = ? AND id = ?", tenant_id,
                          id) > 0;
}

std::string key_of(App& app, const std::string& tenant_id, const std::string& id) {
  auto r = app.db().query_one(
      "SELECT sealed_key FROM ai_providers WHERE tenant_id = ? AND id = ? AND sealed_key IS NOT "
      "NULL",
      tenant_id, id);
  if (!r) return "";
  // A sealed key that cannot be opened gives the same empty string as no key.
  auto plain = app.secret_box().open(r->text(0));
  return plain ? *plain : "";
}

// " a , b" gives "a"; a list that starts with a comma gives an empty name.
std::string primary_model(const std::string& model) {
  std::string first = model.substr(0, model.find(','));
  auto begin = first.find_first_not_of(" \t");
  auto end = first.find_last_not_of(" \t");
  return begin == std::string::npos ? "" : first.substr(begin, end - begin + 1);
}

}  // namespace workspace::ai::providers
