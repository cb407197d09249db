// The contacts tables, and the triggers that record their changes beside the
// mail types' (mail_changes, type "Contact").

#include "mail/change_triggers.h"
#include "store/database.h"

namespace {

using workspace::mail::TrackedTable;

// Every change to a contact is a change of its properties; deleting one
// drops its looked-up addresses with it.
const TrackedTable kContacts{"contact", "contacts", "Contact", true,
                             "DELETE FROM contact_emails WHERE contact_id = OLD.id;"};

// contact_emails holds each contact's addresses lower-cased, for finding a
// duplicate on import and for the recipient suggestions.
workspace::MigrationRegistrar contacts1("contacts", 1,
                                        R"sql(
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
)sql" + workspace::mail::created_trigger(kContacts) +
                                            workspace::mail::updated_trigger(kContacts) +
                                            workspace::mail::destroyed_trigger(kContacts));

// Address books made before tombstones were stamped by the store's clock:
// their delete trigger read the machine's clock.
workspace::MigrationRegistrar contacts2("contacts", 2,
                                        "DROP TRIGGER contact_destroyed;\n" +
                                            workspace::mail::destroyed_trigger(kContacts));

}  // namespace
