/*
 * Defines the audit table, appends entries to it and reads them back one tenant at a time. Order
 * and paging rest on the autoincrement id, not on the time, so entries of the same second keep
 * their order.
 */
#include "admin/audit.h"

#include "store/database.h"

namespace workspace::admin {

namespace {

// Entries keep addresses and names as text, not ids: they stay readable after
// the user or group they name is gone. An entry cannot be changed.
const MigrationRegistrar audit1("admin", 1, R"sql(
CREATE TABLE admin_audit (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  tenant_id TEXT NOT NULL,
  action TEXT NOT NULL,
  target TEXT,
  actor TEXT,
  at INTEGER NOT NULL,
  detail TEXT
);
CREATE INDEX admin_audit_tenant ON admin_audit(tenant_id, id);
CREATE TRIGGER admin_audit_kept BEFORE UPDATE ON admin_audit BEGIN
  SELECT RAISE(ABORT, 'audit entries are never changed');
END;
)sql");

}  // namespace

void audit(App& app, const User& actor, const std::string& action,
           const std::optional<std::string>& target, const std::optional<std::string>& detail) {
  // Tenant and address are copied from the actor as passed in. No transaction is opened here, so
  // the row commits or rolls back with the caller's.
  app.db().execute(
      "INSERT INTO admin_audit (tenant_id, action, target, actor, at, detail)"
      " VALUES (?, ?, ?, ?, ?, ?)",
      actor.tenant_id, action, target, actor.email, app.now(), detail);
}

std::vector<AuditEntry> audit_entries(App& app, const std::string& tenant_id,
                                      std::optional<std::int64_t> before, std::size_t limit) {
  std::vector<AuditEntry> out;
  // With ids 1 to 5 in the tenant and a limit of 2, no `before` gives 5 and 4; passing 4 next
  // gives 3 and 2.
  auto rows = app.db().query(
      "SELECT id, action, target, actor, at, detail FROM admin_audit"
      " WHERE tenant_id = ? AND id < ? ORDER BY id DESC LIMIT ?",
      tenant_id, before.value_or(INT64_MAX), static_cast<std::int64_t>(limit));
  for (const Row& r : rows)
    out.push_back({r.int64(0), r.text(1), r.optional_text(2), r.optional_text(3), r.int64(4),
                   r.optional_text(5)});
  return out;
}

}  // namespace workspace::admin
