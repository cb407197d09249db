/*
 * Builds the SQL of the triggers that track a table's rows. The triggers raise the account's
 * modseq in mail_state before they copy it into the object's mail_changes record; read the other
 * way round, a change would carry the number of the one before it. The names in TrackedTable go
 * into the text unquoted, so they must be plain SQL names.
 */
#include "mail/change_triggers.h"

namespace workspace::mail {

namespace {

// The account's current sequence number, for the row named by `row` (NEW or OLD).
std::string current_seq(const std::string& row) {
  return "(SELECT modseq FROM mail_state WHERE account_id = " + row + ".account_id)";
}

std::string next_seq(const std::string& row) {
  return "  UPDATE mail_state SET modseq = modseq + 1 WHERE account_id = " + row + ".account_id;\n";
}

std::string record(const TrackedTable& t, const std::string& row) {
  return "  WHERE account_id = " + row + ".account_id AND type = '" + t.type +
         "' AND item_id = " + row + ".id;\n";
}

}  // namespace

// The first object of an account creates its state row at 1, which is raised at once, so that
// object is stamped 2. OR REPLACE takes the place of a record left under the same id.
std::string created_trigger(const TrackedTable& t) {
  return "CREATE TRIGGER " + t.trigger + "_created AFTER INSERT ON " + t.table +
         " BEGIN\n"
         "  INSERT OR IGNORE INTO mail_state(account_id, modseq) VALUES (NEW.account_id, 1);\n" +
         next_seq("NEW") +
         "  INSERT OR REPLACE INTO mail_changes(account_id, type, item_id, created_seq, "
         "updated_seq, props_seq)\n"
         "    SELECT NEW.account_id, '" +
         t.type +
         "', NEW.id, modseq, modseq, modseq FROM mail_state\n"
         "    WHERE account_id = NEW.account_id;\n"
         "END;\n";
}

std::string updated_trigger(const TrackedTable& t) {
  return "CREATE TRIGGER " + t.trigger + "_updated AFTER UPDATE ON " + t.table + " BEGIN\n" +
         next_seq("NEW") + "  UPDATE mail_changes SET updated_seq = " + current_seq("NEW") +
         (t.props ? ",\n    props_seq = " + current_seq("NEW") : "") + "\n" + record(t, "NEW") +
         "END;\n";
}

// The record stays as a tombstone, so that changes() can still report the id. The values come from
// OLD, as a deleted row has no NEW.
std::string destroyed_trigger(const TrackedTable& t) {
  return "CREATE TRIGGER " + t.trigger + "_destroyed AFTER DELETE ON " + t.table + " BEGIN\n" +
         (t.before_destroy.empty() ? "" : "  " + t.before_destroy + "\n") + next_seq("OLD") +
         "  UPDATE mail_changes SET updated_seq = " + current_seq("OLD") + ",\n    " +
         (t.props ? "props_seq = " + current_seq("OLD") + ", " : "") +
         "destroyed = 1, destroyed_at = mail_now()\n" + record(t, "OLD") + "END;\n";
}

}  // namespace workspace::mail
