// Schema of the AI module: the providers each tenant configured.

#include "store/database.h"

namespace {

// One row per configured provider. The API key is sealed with the data
// folder's key (util/secret_box.h) and never leaves the server. Whether a
// tenant offers AI is part of its users' JMAP session, so every change here
// moves the session generation.
workspace::MigrationRegistrar ai1("ai", 1, R"sql(
CREATE TABLE ai_providers (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  label TEXT NOT NULL,
  base_url TEXT NOT NULL,
  model TEXT NOT NULL,
  enabled INTEGER NOT NULL DEFAULT 0,
  is_default INTEGER NOT NULL DEFAULT 0,
  sealed_key TEXT,
  created_at INTEGER NOT NULL
);
CREATE INDEX ai_providers_tenant ON ai_providers(tenant_id, created_at);
CREATE TRIGGER session_ai_providers_insert AFTER INSERT ON ai_providers BEGIN
  UPDATE meta SET value = CAST(value AS INTEGER) + 1 WHERE key = 'session_generation';
END;
CREATE TRIGGER session_ai_providers_update AFTER UPDATE OF enabled, is_default, tenant_id
  ON ai_providers BEGIN
  UPDATE meta SET value = CAST(value AS INTEGER) + 1 WHERE key = 'session_generation';
END;
CREATE TRIGGER session_ai_providers_delete AFTER DELETE ON ai_providers BEGIN
  UPDATE meta SET value = CAST(value AS INTEGER) + 1 WHERE key = 'session_generation';
END;
)sql");

}  // namespace
