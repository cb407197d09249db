// The contacts tables, and the triggers that record their changes beside the
// mail types' (mail_changes, type "Contact").

#include "store/database.h"

namespace {

// contact_emails holds each contact's addresses lower-cased, for finding a
// duplicate on import and for the recipient suggestions.
workspace::MigrationRegistrar contacts1("contacts", 1, R"sql(
CREATE TABLE contacts (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  account_id TEXT NOT NULL,
  name TEXT NOT NULL,
  first_name TEXT,
  last_name TEXT,
  organization TEXT,
  job_title TEXT,
  notes TEXT,
  emails TEXT NOT NULL DEFAULT '[]',
  phones TEXT NOT NULL DEFAULT '[]'
);
CREATE INDEX contacts_account ON contacts(account_id, id);
CREATE TABLE contact_emails (
  contact_id INTEGER NOT NULL REFERENCES contacts(id) ON DELETE CASCADE,
  account_id TEXT NOT NULL,
  email TEXT NOT NULL,
  position INTEGER NOT NULL
);
CREATE INDEX contact_emails_lookup ON contact_emails(account_id, email);
CREATE INDEX contact_emails_contact ON contact_emails(contact_id);

CREATE TRIGGER contact_created AFTER INSERT ON contacts BEGIN
  INSERT OR IGNORE INTO mail_state(account_id, modseq) VALUES (NEW.account_id, 1);
  UPDATE mail_state SET modseq = modseq + 1 WHERE account_id = NEW.account_id;
  INSERT OR REPLACE INTO mail_changes(account_id, type, item_id, created_seq, updated_seq, props_seq)
    SELECT NEW.account_id, 'Contact', NEW.id, modseq, modseq, modseq FROM mail_state
    WHERE account_id = NEW.account_id;
END;
CREATE TRIGGER contact_updated AFTER UPDATE ON contacts BEGIN
  UPDATE mail_state SET modseq = modseq + 1 WHERE account_id = NEW.account_id;
  UPDATE mail_changes SET updated_seq = (SELECT modseq FROM mail_state WHERE account_id = NEW.account_id),
    props_seq = (SELECT modseq FROM mail_state WHERE account_id = NEW.account_id)
  WHERE account_id = NEW.account_id AND type = 'Contact' AND item_id = NEW.id;
END;
CREATE TRIGGER contact_destroyed AFTER DELETE ON contacts BEGIN
  DELETE FROM contact_emails WHERE contact_id = OLD.id;
  UPDATE mail_state SET modseq = modseq + 1 WHERE account_id = OLD.account_id;
  UPDATE mail_changes SET updated_seq = (SELECT modseq FROM mail_state WHERE account_id = OLD.account_id),
    props_seq = (SELECT modseq FROM mail_state WHERE account_id = OLD.account_id), destroyed = 1,
    destroyed_at = CAST(strftime('%s', 'now') AS INTEGER)
  WHERE account_id = OLD.account_id AND type = 'Contact' AND item_id = OLD.id;
END;
)sql");

}  // namespace
