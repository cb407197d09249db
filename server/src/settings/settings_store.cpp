/*
 * Keeps mail settings, organisation footers and the record of automatic replies in three tables.
 * Each save is a single upsert that changes only its own columns, so signature and out-of-office
 * reply can be saved in either order. The period counted when the reply is turned on is what
 * claim_auto_reply later compares.
 */
#include "settings/settings_store.h"

#include "settings/limits.h"

namespace workspace::settings {

namespace {

// The column defaults let one save create a user's row without knowing the other settings.
// auto_replies holds one row per user and sender, overwritten by each new claim.
MigrationRegistrar schema("settings", 1, R"sql(
CREATE TABLE mail_settings (
  user_id TEXT PRIMARY KEY,
  signature TEXT NOT NULL DEFAULT '',
  ooo_enabled INTEGER NOT NULL DEFAULT 0,
  ooo_subject TEXT NOT NULL DEFAULT '',
  ooo_message TEXT NOT NULL DEFAULT '',
  ooo_period INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE org_footers (
  tenant_id TEXT PRIMARY KEY,
  footer TEXT NOT NULL
);
CREATE TABLE auto_replies (
  user_id TEXT NOT NULL,
  sender TEXT NOT NULL,
  period INTEGER NOT NULL,
  replied_at INTEGER NOT NULL,
  PRIMARY KEY (user_id, sender)
);
)sql");

}  // namespace

// A user who has saved nothing has no row and gets the defaults, with the reply off.
MailSettings load(Database& db, const std::string& user_id) {
  MailSettings s;
  auto r = db.query_one(
      "SELECT signature, ooo_enabled, ooo_subject, ooo_message, ooo_period FROM mail_settings "
      "WHERE user_id = ?",
      user_id);
  if (!r) return s;
  s.signature = r->text(0);
  s.out_of_office = {r->boolean(1), r->text(2), r->text(3), r->int64(4)};
  return s;
}

void save_signature(Database& db, const std::string& user_id, const std::string& html) {
  db.execute(
      "INSERT INTO mail_settings (user_id, signature) VALUES (?, ?) "
      "ON CONFLICT (user_id) DO UPDATE SET signature = excluded.signature",
      user_id, html);
}

// The period grows by one only when the stored state is off and the new one is on. Starting from
// no row: on gives 1, editing the text while on keeps 1, off keeps 1, on again gives 2.
void save_out_of_office(Database& db, const std::string& user_id, bool enabled,
                        const std::string& subject, const std::string& message) {
  db.execute(
      "INSERT INTO mail_settings (user_id, ooo_enabled, ooo_subject, ooo_message, ooo_period) "
      "VALUES (?, ?, ?, ?, ?) ON CONFLICT (user_id) DO UPDATE SET "
      "ooo_period = ooo_period + (excluded.ooo_enabled AND NOT ooo_enabled), "
      "ooo_enabled = excluded.ooo_enabled, ooo_subject = excluded.ooo_subject, "
      "ooo_message = excluded.ooo_message",
      user_id, enabled, subject, message, enabled ? 1 : 0);
}

std::string org_footer(Database& db, const std::string& tenant_id) {
  auto r = db.query_one("SELECT footer FROM org_footers WHERE tenant_id = ?", tenant_id);
  return r ? r->text(0) : "";
}

void save_org_footer(Database& db, const std::string& tenant_id, const std::string& html) {
  db.execute(
      "INSERT INTO org_footers (tenant_id, footer) VALUES (?, ?) "
      "ON CONFLICT (tenant_id) DO UPDATE SET footer = excluded.footer",
      tenant_id, html);
}

// One statement both tests and records, so two deliveries cannot both win; when the WHERE fails no
// row changes and the result is false. With an interval of 604800 seconds and a reply at 1000000,
// the same period is refused at 1604799 and granted at 1604800.
bool claim_auto_reply(Database& db, const std::string& user_id, const std::string& sender,
                      std::int64_t period, std::int64_t now) {
  int changed = db.execute(
      "INSERT INTO auto_replies (user_id, sender, period, replied_at) VALUES (?, ?, ?, ?) "
      "ON CONFLICT (user_id, sender) DO UPDATE SET period = excluded.period, "
      "replied_at = excluded.replied_at "
      "WHERE auto_replies.period <> excluded.period OR auto_replies.replied_at <= ?",
      user_id, sender, period, now, now - kAutoReplyIntervalSeconds);
  return changed > 0;
}

// Must run while the user's rows in users and aliases still exist, because the last statement
// looks up their addresses there.
void forget_user(Database& db, const std::string& user_id) {
  db.execute("DELETE FROM mail_settings WHERE user_id = ?", user_id);
  db.execute("DELETE FROM auto_replies WHERE user_id = ?", user_id);
  // Colleagues' memory of having answered the address: whoever gets it next
  // is someone else.
  db.execute(
      "DELETE FROM auto_replies WHERE sender IN (SELECT email FROM users WHERE id = ?"
      " UNION SELECT address FROM aliases WHERE user_id = ?)",
      user_id, user_id);
}

}  // namespace workspace::settings
