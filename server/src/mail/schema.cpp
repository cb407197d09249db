// Tables of the mail store: mailboxes, messages with their folder and keyword
// memberships, threads, blobs, categories, mailbox shares and change states.

#include "store/database.h"

namespace {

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
