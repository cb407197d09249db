// Tables of the mail store: mailboxes, messages with their folder and keyword
// memberships, threads, blobs, categories, mailbox shares and change states.

#include "mail/change_triggers.h"
#include "store/database.h"

namespace {

// The layout in use is this one with steps 2 to 5 applied: step 2 adds columns and replaces
// email_search, step 4 rebuilds blobs. No foreign keys are declared, so deleting a mailbox or an
// e-mail leaves its membership rows behind; they have to go first, while the step 2 triggers can
// still look up the account through the mailbox. AUTOINCREMENT keeps a deleted id from being
// handed out again, which matters once change records outlive their objects. email_search uses
// emails.id as its rowid. email_mailboxes repeats received_at and seen so that its indexes can
// order a folder and find unread mail without reading emails.
workspace::MigrationRegistrar mail1("mail", 1, R"sql(
CREATE TABLE mail_state (
  account_id TEXT PRIMARY KEY,
  modseq INTEGER NOT NULL DEFAULT 1
);
CREATE TABLE mailboxes (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  account_id TEXT NOT NULL,
  name TEXT NOT NULL,
  role TEXT,
  parent_id INTEGER,
  sort_order INTEGER NOT NULL DEFAULT 0,
  color TEXT
);
CREATE INDEX mailboxes_account ON mailboxes(account_id);
CREATE TABLE threads (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  account_id TEXT NOT NULL
);
CREATE TABLE thread_refs (
  account_id TEXT NOT NULL,
  msgid TEXT NOT NULL,
  thread_id INTEGER NOT NULL,
  PRIMARY KEY (account_id, msgid)
);
CREATE TABLE emails (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  account_id TEXT NOT NULL,
  thread_id INTEGER NOT NULL,
  received_at INTEGER NOT NULL,
  size INTEGER NOT NULL,
  subject TEXT NOT NULL DEFAULT '',
  addresses TEXT NOT NULL DEFAULT '{}',
  message_ids TEXT NOT NULL DEFAULT '{}',
  sent_at INTEGER,
  preview TEXT NOT NULL DEFAULT '',
  has_attachment INTEGER NOT NULL DEFAULT 0,
  authentication TEXT,
  list_unsubscribe TEXT,
  flag_due INTEGER,
  keywords TEXT NOT NULL DEFAULT '{}'
);
CREATE INDEX emails_account ON emails(account_id, received_at);
CREATE INDEX emails_thread ON emails(thread_id);
CREATE TABLE email_raw (
  email_id INTEGER PRIMARY KEY,
  raw BLOB NOT NULL
);
CREATE TABLE email_mailboxes (
  mailbox_id INTEGER NOT NULL,
  email_id INTEGER NOT NULL,
  received_at INTEGER NOT NULL,
  seen INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (mailbox_id, email_id)
) WITHOUT ROWID;
CREATE INDEX email_mailboxes_order ON email_mailboxes(mailbox_id, received_at);
CREATE INDEX email_mailboxes_unread ON email_mailboxes(mailbox_id, seen);
CREATE INDEX email_mailboxes_email ON email_mailboxes(email_id);
CREATE TABLE email_keywords (
  account_id TEXT NOT NULL,
  keyword TEXT NOT NULL,
  email_id INTEGER NOT NULL,
  received_at INTEGER NOT NULL,
  PRIMARY KEY (email_id, keyword)
) WITHOUT ROWID;
CREATE INDEX email_keywords_order ON email_keywords(account_id, keyword, received_at);
CREATE VIRTUAL TABLE email_search USING fts5(subject, addresses, body, tokenize = 'unicode61 remove_diacritics 2');
CREATE TABLE blobs (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  account_id TEXT NOT NULL,
  type TEXT NOT NULL,
  size INTEGER NOT NULL,
  data BLOB NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX blobs_account ON blobs(account_id);
CREATE TABLE categories (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  account_id TEXT NOT NULL,
  name TEXT NOT NULL,
  color TEXT
);
CREATE INDEX categories_account ON categories(account_id);
CREATE TABLE mail_shares (
  owner_id TEXT NOT NULL,
  delegate_id TEXT NOT NULL,
  can_write INTEGER NOT NULL DEFAULT 0,
  send_mode TEXT NOT NULL DEFAULT 'none',
  folders TEXT NOT NULL DEFAULT '[]',
  created_at INTEGER NOT NULL,
  PRIMARY KEY (owner_id, delegate_id)
);
CREATE INDEX mail_shares_delegate ON mail_shares(delegate_id);
)sql");

}  // namespace

namespace {

using workspace::mail::created_trigger;
using workspace::mail::destroyed_trigger;
using workspace::mail::TrackedTable;
using workspace::mail::updated_trigger;

// These constants must stand above the steps that use them, since objects at namespace scope in
// one file are initialised from top to bottom. Mailboxes get only their creation trigger from the
// generator, because their updates come in two kinds: mailbox_props stamps updated_seq and
// props_seq, mailbox_counts only updated_seq, so a rename can be told from moved counters. With
// modseq at 7, a rename sets both to 8; a counter change right after it sets updated_seq to 9 and
// leaves props_seq at 8. The hand-written triggers find their rows by the literal 'Mailbox', so
// the type name here has to match it.
const TrackedTable kMailboxes{"mailbox", "mailboxes", "Mailbox", false, ""};
// A thread has no update trigger of its own; the triggers on emails and email_mailboxes move its
// updated_seq. Inserting an e-mail with modseq at 7 gives the Email row 8 and the Thread row 9,
// while a changed thread_id stamps the old and the new thread with one number. Folder thread
// counters depend on statement order: adding a membership tests emails = 0 before raising the
// count in mailbox_threads, removing tests it after lowering. A thread's first unread e-mail in a
// folder finds 0 and 0, so both thread counters rise by 1; a second finds 1 and leaves them alone.
const TrackedTable kThreads{"thread", "threads", "Thread", false, ""};
// The hand-written destroy trigger of step 2 gives way to a generated one in step 3. The triggers
// written out in step 3 call mail_now(), so a connection without that function cannot delete
// mailboxes or emails rows. In membership_removed the removal is stored with modseq + 1 because
// UPDATE emails SET id = id, which alters no value, fires email_updated and takes that very
// number. Starting from 10, the folder counters take 11, then the removal and the e-mail both
// carry 12. Moving the INSERT below that UPDATE would put the removal one number too high.
const TrackedTable kCategories{"category", "categories", "Category", false, ""};

// Change tracking, maintained folder counters and a search index that knows
// its account.
//
// mail_changes holds one row per object ever created (mailboxes, e-mails,
// threads, categories): the sequence numbers of its creation, of its last
// change and, for mailboxes, of its last change to anything but the counters.
// A destroyed object keeps its row as a tombstone until pruned. The sequence
// is per account (mail_state.modseq); every recorded change takes the next
// number, so a type's state is the highest number among its rows.
//
// mail_removals remembers which folder an e-mail left (moved out, destroyed,
// or its thread merged away), so a folder-limited delegate learns that an
// e-mail it could see is gone without learning about any other.
//
// Triggers record every change, whichever code path makes it.
workspace::MigrationRegistrar mail2("mail", 2, R"sql(
CREATE TABLE mail_changes (
  account_id TEXT NOT NULL,
  type TEXT NOT NULL,
  item_id INTEGER NOT NULL,
  created_seq INTEGER NOT NULL,
  updated_seq INTEGER NOT NULL,
  props_seq INTEGER NOT NULL,
  destroyed INTEGER NOT NULL DEFAULT 0,
  destroyed_at INTEGER,
  PRIMARY KEY (account_id, type, item_id)
) WITHOUT ROWID;
CREATE INDEX mail_changes_order ON mail_changes(account_id, type, updated_seq);
CREATE INDEX mail_changes_tombstones ON mail_changes(account_id, type, destroyed, updated_seq);
CREATE TABLE mail_type_state (
  account_id TEXT NOT NULL,
  type TEXT NOT NULL,
  pruned_seq INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (account_id, type)
) WITHOUT ROWID;
CREATE TABLE mail_removals (
  account_id TEXT NOT NULL,
  seq INTEGER NOT NULL,
  email_id INTEGER NOT NULL,
  thread_id INTEGER NOT NULL,
  mailbox_id INTEGER NOT NULL
);
CREATE INDEX mail_removals_email ON mail_removals(email_id, seq);
CREATE INDEX mail_removals_thread ON mail_removals(thread_id, seq);
CREATE INDEX mail_removals_seq ON mail_removals(account_id, seq);

-- Everything that exists today is known from the first state on.
INSERT OR IGNORE INTO mail_state(account_id, modseq)
  SELECT DISTINCT account_id, 1 FROM mailboxes;
INSERT INTO mail_changes(account_id, type, item_id, created_seq, updated_seq, props_seq)
  SELECT account_id, 'Mailbox', id, 1, 1, 1 FROM mailboxes;
INSERT INTO mail_changes(account_id, type, item_id, created_seq, updated_seq, props_seq)
  SELECT account_id, 'Email', id, 1, 1, 1 FROM emails;
INSERT INTO mail_changes(account_id, type, item_id, created_seq, updated_seq, props_seq)
  SELECT account_id, 'Thread', id, 1, 1, 1 FROM threads;
INSERT INTO mail_changes(account_id, type, item_id, created_seq, updated_seq, props_seq)
  SELECT account_id, 'Category', id, 1, 1, 1 FROM categories;

-- Folder counters, kept by triggers on the memberships below.
ALTER TABLE mailboxes ADD COLUMN total_emails INTEGER NOT NULL DEFAULT 0;
ALTER TABLE mailboxes ADD COLUMN unread_emails INTEGER NOT NULL DEFAULT 0;
ALTER TABLE mailboxes ADD COLUMN total_threads INTEGER NOT NULL DEFAULT 0;
ALTER TABLE mailboxes ADD COLUMN unread_threads INTEGER NOT NULL DEFAULT 0;
ALTER TABLE email_mailboxes ADD COLUMN thread_id INTEGER NOT NULL DEFAULT 0;
UPDATE email_mailboxes SET thread_id = (SELECT thread_id FROM emails WHERE id = email_id);
CREATE INDEX email_mailboxes_thread ON email_mailboxes(thread_id, mailbox_id);
CREATE TABLE mailbox_threads (
  mailbox_id INTEGER NOT NULL,
  thread_id INTEGER NOT NULL,
  emails INTEGER NOT NULL,
  unread INTEGER NOT NULL,
  PRIMARY KEY (mailbox_id, thread_id)
) WITHOUT ROWID;
INSERT INTO mailbox_threads(mailbox_id, thread_id, emails, unread)
  SELECT mailbox_id, thread_id, COUNT(*), SUM(seen = 0) FROM email_mailboxes
  GROUP BY mailbox_id, thread_id;
UPDATE mailboxes SET
  total_emails = (SELECT COALESCE(SUM(emails), 0) FROM mailbox_threads WHERE mailbox_id = mailboxes.id),
  unread_emails = (SELECT COALESCE(SUM(unread), 0) FROM mailbox_threads WHERE mailbox_id = mailboxes.id),
  total_threads = (SELECT COUNT(*) FROM mailbox_threads WHERE mailbox_id = mailboxes.id),
  unread_threads = (SELECT COUNT(*) FROM mailbox_threads WHERE mailbox_id = mailboxes.id AND unread > 0);

-- The base subject (without Re:/Fwd:) for sorting; new messages get it from the store.
ALTER TABLE emails ADD COLUMN sort_subject TEXT NOT NULL DEFAULT '';
UPDATE emails SET sort_subject = lower(trim(subject));

-- The search index, now with the account as its first column so that one
-- account's search only walks that account's entries.
CREATE VIRTUAL TABLE email_text USING fts5(account, subject, addresses, body,
  tokenize = 'unicode61 remove_diacritics 2');
INSERT INTO email_text(rowid, account, subject, addresses, body)
  SELECT s.rowid, 'acct' || hex(e.account_id), s.subject, s.addresses, s.body
  FROM email_search s JOIN emails e ON e.id = s.rowid;
DROP TABLE email_search;

-- ---- triggers: change records
)sql" + created_trigger(kMailboxes) + R"sql(
CREATE TRIGGER mailbox_props AFTER UPDATE OF name, role, parent_id, sort_order, color ON mailboxes
WHEN OLD.name IS NOT NEW.name OR OLD.role IS NOT NEW.role OR OLD.parent_id IS NOT NEW.parent_id
  OR OLD.sort_order IS NOT NEW.sort_order OR OLD.color IS NOT NEW.color BEGIN
  UPDATE mail_state SET modseq = modseq + 1 WHERE account_id = NEW.account_id;
  UPDATE mail_changes SET updated_seq = (SELECT modseq FROM mail_state WHERE account_id = NEW.account_id),
    props_seq = (SELECT modseq FROM mail_state WHERE account_id = NEW.account_id)
  WHERE account_id = NEW.account_id AND type = 'Mailbox' AND item_id = NEW.id;
END;
CREATE TRIGGER mailbox_counts AFTER UPDATE OF total_emails, unread_emails, total_threads,
  unread_threads ON mailboxes
WHEN OLD.total_emails <> NEW.total_emails OR OLD.unread_emails <> NEW.unread_emails
  OR OLD.total_threads <> NEW.total_threads OR OLD.unread_threads <> NEW.unread_threads BEGIN
  UPDATE mail_state SET modseq = modseq + 1 WHERE account_id = NEW.account_id;
  UPDATE mail_changes SET updated_seq = (SELECT modseq FROM mail_state WHERE account_id = NEW.account_id)
  WHERE account_id = NEW.account_id AND type = 'Mailbox' AND item_id = NEW.id;
END;
CREATE TRIGGER mailbox_destroyed AFTER DELETE ON mailboxes BEGIN
  UPDATE mail_state SET modseq = modseq + 1 WHERE account_id = OLD.account_id;
  UPDATE mail_changes SET updated_seq = (SELECT modseq FROM mail_state WHERE account_id = OLD.account_id),
    props_seq = (SELECT modseq FROM mail_state WHERE account_id = OLD.account_id), destroyed = 1,
    destroyed_at = CAST(strftime('%s', 'now') AS INTEGER)
  WHERE account_id = OLD.account_id AND type = 'Mailbox' AND item_id = OLD.id;
  DELETE FROM mailbox_threads WHERE mailbox_id = OLD.id;
END;

CREATE TRIGGER email_created AFTER INSERT ON emails BEGIN
  INSERT OR IGNORE INTO mail_state(account_id, modseq) VALUES (NEW.account_id, 1);
  UPDATE mail_state SET modseq = modseq + 1 WHERE account_id = NEW.account_id;
  INSERT OR REPLACE INTO mail_changes(account_id, type, item_id, created_seq, updated_seq, props_seq)
    SELECT NEW.account_id, 'Email', NEW.id, modseq, modseq, modseq FROM mail_state
    WHERE account_id = NEW.account_id;
  UPDATE mail_state SET modseq = modseq + 1 WHERE account_id = NEW.account_id;
  UPDATE mail_changes SET updated_seq = (SELECT modseq FROM mail_state WHERE account_id = NEW.account_id)
  WHERE account_id = NEW.account_id AND type = 'Thread' AND item_id = NEW.thread_id;
END;
CREATE TRIGGER email_updated AFTER UPDATE ON emails BEGIN
  UPDATE mail_state SET modseq = modseq + 1 WHERE account_id = NEW.account_id;
  UPDATE mail_changes SET updated_seq = (SELECT modseq FROM mail_state WHERE account_id = NEW.account_id)
  WHERE account_id = NEW.account_id AND type = 'Email' AND item_id = NEW.id;
END;
CREATE TRIGGER email_thread_moved AFTER UPDATE OF thread_id ON emails
WHEN OLD.thread_id <> NEW.thread_id BEGIN
  UPDATE mail_state SET modseq = modseq + 1 WHERE account_id = NEW.account_id;
  UPDATE mail_changes SET updated_seq = (SELECT modseq FROM mail_state WHERE account_id = NEW.account_id)
  WHERE account_id = NEW.account_id AND type = 'Thread' AND item_id IN (OLD.thread_id, NEW.thread_id);
END;
CREATE TRIGGER email_destroyed AFTER DELETE ON emails BEGIN
  UPDATE mail_state SET modseq = modseq + 1 WHERE account_id = OLD.account_id;
  UPDATE mail_changes SET updated_seq = (SELECT modseq FROM mail_state WHERE account_id = OLD.account_id),
    destroyed = 1, destroyed_at = CAST(strftime('%s', 'now') AS INTEGER)
  WHERE account_id = OLD.account_id AND type = 'Email' AND item_id = OLD.id;
  UPDATE mail_state SET modseq = modseq + 1 WHERE account_id = OLD.account_id;
  UPDATE mail_changes SET updated_seq = (SELECT modseq FROM mail_state WHERE account_id = OLD.account_id)
  WHERE account_id = OLD.account_id AND type = 'Thread' AND item_id = OLD.thread_id;
END;

)sql" + created_trigger(kThreads) + R"sql(
CREATE TRIGGER thread_destroyed AFTER DELETE ON threads BEGIN
  UPDATE mail_state SET modseq = modseq + 1 WHERE account_id = OLD.account_id;
  UPDATE mail_changes SET updated_seq = (SELECT modseq FROM mail_state WHERE account_id = OLD.account_id),
    destroyed = 1, destroyed_at = CAST(strftime('%s', 'now') AS INTEGER)
  WHERE account_id = OLD.account_id AND type = 'Thread' AND item_id = OLD.id;
END;

)sql" + created_trigger(kCategories) + R"sql(
)sql" + updated_trigger(kCategories) + R"sql(
CREATE TRIGGER category_destroyed AFTER DELETE ON categories BEGIN
  UPDATE mail_state SET modseq = modseq + 1 WHERE account_id = OLD.account_id;
  UPDATE mail_changes SET updated_seq = (SELECT modseq FROM mail_state WHERE account_id = OLD.account_id),
    destroyed = 1, destroyed_at = CAST(strftime('%s', 'now') AS INTEGER)
  WHERE account_id = OLD.account_id AND type = 'Category' AND item_id = OLD.id;
END;

-- ---- triggers: folder memberships move the counters and mark the e-mail changed
CREATE TRIGGER membership_added AFTER INSERT ON email_mailboxes BEGIN
  INSERT OR IGNORE INTO mailbox_threads(mailbox_id, thread_id, emails, unread)
    VALUES (NEW.mailbox_id, NEW.thread_id, 0, 0);
  UPDATE mailboxes SET total_emails = total_emails + 1,
    unread_emails = unread_emails + (NEW.seen = 0),
    total_threads = total_threads + (SELECT emails = 0 FROM mailbox_threads
      WHERE mailbox_id = NEW.mailbox_id AND thread_id = NEW.thread_id),
    unread_threads = unread_threads + (NEW.seen = 0 AND (SELECT unread = 0 FROM mailbox_threads
      WHERE mailbox_id = NEW.mailbox_id AND thread_id = NEW.thread_id))
  WHERE id = NEW.mailbox_id;
  UPDATE mailbox_threads SET emails = emails + 1, unread = unread + (NEW.seen = 0)
  WHERE mailbox_id = NEW.mailbox_id AND thread_id = NEW.thread_id;
  UPDATE emails SET id = id WHERE id = NEW.email_id;
  UPDATE mail_changes SET updated_seq = (SELECT modseq FROM mail_state s
      WHERE s.account_id = mail_changes.account_id)
  WHERE type = 'Thread' AND item_id = NEW.thread_id
    AND account_id = (SELECT account_id FROM mailboxes WHERE id = NEW.mailbox_id);
END;
CREATE TRIGGER membership_removed AFTER DELETE ON email_mailboxes BEGIN
  UPDATE mailbox_threads SET emails = emails - 1, unread = unread - (OLD.seen = 0)
  WHERE mailbox_id = OLD.mailbox_id AND thread_id = OLD.thread_id;
  UPDATE mailboxes SET total_emails = total_emails - 1,
    unread_emails = unread_emails - (OLD.seen = 0),
    total_threads = total_threads - (SELECT emails = 0 FROM mailbox_threads
      WHERE mailbox_id = OLD.mailbox_id AND thread_id = OLD.thread_id),
    unread_threads = unread_threads - (OLD.seen = 0 AND (SELECT unread = 0 FROM mailbox_threads
      WHERE mailbox_id = OLD.mailbox_id AND thread_id = OLD.thread_id))
  WHERE id = OLD.mailbox_id;
  DELETE FROM mailbox_threads WHERE mailbox_id = OLD.mailbox_id AND thread_id = OLD.thread_id
    AND emails <= 0;
  INSERT INTO mail_removals(account_id, seq, email_id, thread_id, mailbox_id)
    SELECT account_id, modseq + 1, OLD.email_id, OLD.thread_id, OLD.mailbox_id FROM mail_state
    WHERE account_id = (SELECT account_id FROM mailboxes WHERE id = OLD.mailbox_id);
  UPDATE emails SET id = id WHERE id = OLD.email_id;
  UPDATE mail_changes SET updated_seq = (SELECT modseq FROM mail_state s
      WHERE s.account_id = mail_changes.account_id)
  WHERE type = 'Thread' AND item_id = OLD.thread_id
    AND account_id = (SELECT account_id FROM mailboxes WHERE id = OLD.mailbox_id);
END;
CREATE TRIGGER membership_changed AFTER UPDATE OF seen, thread_id ON email_mailboxes
WHEN OLD.seen <> NEW.seen OR OLD.thread_id <> NEW.thread_id BEGIN
  UPDATE mailbox_threads SET emails = emails - 1, unread = unread - (OLD.seen = 0)
  WHERE mailbox_id = OLD.mailbox_id AND thread_id = OLD.thread_id;
  UPDATE mailboxes SET total_emails = total_emails - 1,
    unread_emails = unread_emails - (OLD.seen = 0),
    total_threads = total_threads - (SELECT emails = 0 FROM mailbox_threads
      WHERE mailbox_id = OLD.mailbox_id AND thread_id = OLD.thread_id),
    unread_threads = unread_threads - (OLD.seen = 0 AND (SELECT unread = 0 FROM mailbox_threads
      WHERE mailbox_id = OLD.mailbox_id AND thread_id = OLD.thread_id))
  WHERE id = OLD.mailbox_id;
  DELETE FROM mailbox_threads WHERE mailbox_id = OLD.mailbox_id AND thread_id = OLD.thread_id
    AND emails <= 0;
  INSERT OR IGNORE INTO mailbox_threads(mailbox_id, thread_id, emails, unread)
    VALUES (NEW.mailbox_id, NEW.thread_id, 0, 0);
  UPDATE mailboxes SET total_emails = total_emails + 1,
    unread_emails = unread_emails + (NEW.seen = 0),
    total_threads = total_threads + (SELECT emails = 0 FROM mailbox_threads
      WHERE mailbox_id = NEW.mailbox_id AND thread_id = NEW.thread_id),
    unread_threads = unread_threads + (NEW.seen = 0 AND (SELECT unread = 0 FROM mailbox_threads
      WHERE mailbox_id = NEW.mailbox_id AND thread_id = NEW.thread_id))
  WHERE id = NEW.mailbox_id;
  UPDATE mailbox_threads SET emails = emails + 1, unread = unread + (NEW.seen = 0)
  WHERE mailbox_id = NEW.mailbox_id AND thread_id = NEW.thread_id;
  INSERT INTO mail_removals(account_id, seq, email_id, thread_id, mailbox_id)
    SELECT account_id, modseq + 1, OLD.email_id, OLD.thread_id, OLD.mailbox_id FROM mail_state
    WHERE OLD.thread_id <> NEW.thread_id
      AND account_id = (SELECT account_id FROM mailboxes WHERE id = OLD.mailbox_id);
END;
)sql");

}  // namespace

namespace {

// Tombstones are stamped by the store's clock (mail_now(), registered by the
// store on its connection), the clock their age is later judged by.
workspace::MigrationRegistrar mail3("mail", 3, R"sql(
DROP TRIGGER mailbox_destroyed;
CREATE TRIGGER mailbox_destroyed AFTER DELETE ON mailboxes BEGIN
  UPDATE mail_state SET modseq = modseq + 1 WHERE account_id = OLD.account_id;
  UPDATE mail_changes SET updated_seq = (SELECT modseq FROM mail_state WHERE account_id = OLD.account_id),
    props_seq = (SELECT modseq FROM mail_state WHERE account_id = OLD.account_id), destroyed = 1,
    destroyed_at = mail_now()
  WHERE account_id = OLD.account_id AND type = 'Mailbox' AND item_id = OLD.id;
  DELETE FROM mailbox_threads WHERE mailbox_id = OLD.id;
END;
DROP TRIGGER email_destroyed;
CREATE TRIGGER email_destroyed AFTER DELETE ON emails BEGIN
  UPDATE mail_state SET modseq = modseq + 1 WHERE account_id = OLD.account_id;
  UPDATE mail_changes SET updated_seq = (SELECT modseq FROM mail_state WHERE account_id = OLD.account_id),
    destroyed = 1, destroyed_at = mail_now()
  WHERE account_id = OLD.account_id AND type = 'Email' AND item_id = OLD.id;
  UPDATE mail_state SET modseq = modseq + 1 WHERE account_id = OLD.account_id;
  UPDATE mail_changes SET updated_seq = (SELECT modseq FROM mail_state WHERE account_id = OLD.account_id)
  WHERE account_id = OLD.account_id AND type = 'Thread' AND item_id = OLD.thread_id;
END;
DROP TRIGGER thread_destroyed;
)sql" + destroyed_trigger(kThreads) + R"sql(
DROP TRIGGER category_destroyed;
)sql" + destroyed_trigger(kCategories) + R"sql(
)sql");

}  // namespace

namespace {

// Blob bytes move to the last column: SQLite keeps a zeroblob() lazy only
// there, so an upload streamed in with incremental blob I/O never sits whole
// in memory. Ids and the id sequence stay as they were.
workspace::MigrationRegistrar mail4("mail", 4, R"sql(
CREATE TABLE blobs_moved (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  account_id TEXT NOT NULL,
  type TEXT NOT NULL,
  size INTEGER NOT NULL,
  created_at INTEGER NOT NULL,
  data BLOB NOT NULL
);
INSERT INTO blobs_moved(id, account_id, type, size, created_at, data)
  SELECT id, account_id, type, size, created_at, data FROM blobs;
DELETE FROM sqlite_sequence WHERE name = 'blobs_moved';
UPDATE sqlite_sequence SET name = 'blobs_moved' WHERE name = 'blobs';
DROP TABLE blobs;
ALTER TABLE blobs_moved RENAME TO blobs;
CREATE INDEX blobs_account ON blobs(account_id);
)sql");

}  // namespace

namespace {

// What each account holds, kept by the database as messages come and go, so
// an administrator's user list reads two numbers instead of summing a
// mailbox per request.
workspace::MigrationRegistrar mail5("mail", 5, R"sql(
CREATE TABLE account_usage (
  account_id TEXT PRIMARY KEY,
  messages INTEGER NOT NULL DEFAULT 0,
  bytes INTEGER NOT NULL DEFAULT 0
);
INSERT INTO account_usage(account_id, messages, bytes)
  SELECT account_id, count(*), coalesce(sum(size), 0) FROM emails GROUP BY account_id;
CREATE TRIGGER usage_email_added AFTER INSERT ON emails BEGIN
  INSERT INTO account_usage(account_id, messages, bytes) VALUES (NEW.account_id, 1, NEW.size)
    ON CONFLICT(account_id) DO UPDATE SET messages = messages + 1, bytes = bytes + excluded.bytes;
END;
CREATE TRIGGER usage_email_removed AFTER DELETE ON emails BEGIN
  UPDATE account_usage SET messages = messages - 1, bytes = bytes - OLD.size
    WHERE account_id = OLD.account_id;
END;
)sql");

}  // namespace
