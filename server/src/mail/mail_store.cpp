/*
 * Keeps the mail of each account in SQLite: folders, messages, threads, keywords, uploads,
 * categories and shares. Rows have numeric ids, which callers see with a one-letter prefix that
 * parse_id() checks on the way in. add_email() parses a raw message and spreads it over several
 * tables; query() then reads the folder links, the keyword rows or the message table, depending on
 * the filter. Edits to folders, messages and categories are followed by changed(), which raises
 * the account's counter and tells a listener, while share changes go to a second callback.
 * ensure_account() comes first, as it creates the role folders.
 */
#include "mail/mail_store.h"

#include <algorithm>
#include <cctype>
#include <ctime>

namespace workspace::mail {

// ensure_account() numbers the folders by their place in this list, from 1 for the inbox to 8 for
// the trash. The role is what code looks up; the name is just the initial label and can be
// renamed.
const std::vector<std::pair<std::string, std::string>> kRoleMailboxes = {
    {"inbox", "Inbox"}, {"snoozed", "Snoozed"}, {"drafts", "Drafts"}, {"scheduled", "Scheduled"},
    {"sent", "Sent"},   {"archive", "Archive"}, {"junk", "Junk"},     {"trash", "Trash"},
};

// Read access is checked before the folder list, because an empty list stands for the whole
// account and would otherwise let a user without a share through.
bool Access::sees_mailbox(const std::string& mailbox_id) const {
  if (!read) return false;
  return folders.empty() || std::find(folders.begin(), folders.end(), mailbox_id) != folders.end();
}

// Requires the prefix and at least one digit, and accepts nothing but digits after it. Nineteen
// characters leave 18 digits, so the largest value is below the 64-bit limit. A folder id passed
// where a message id is expected fails on the prefix instead of reaching another table's row.
std::optional<std::int64_t> parse_id(const std::string& id, char prefix) {
  if (id.size() < 2 || id.size() > 19 || id[0] != prefix) return std::nullopt;
  std::int64_t n = 0;
  for (std::size_t i = 1; i < id.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(id[i]))) return std::nullopt;
    n = n * 10 + (id[i] - '0');
  }
  return n;
}

// Returns the lower-case form under which keywords are stored, or nullopt for an empty, overlong
// or invalid one. One bad character rejects the keyword, so two different inputs are not merged by
// dropping characters. "$Flagged" gives "$flagged".
std::optional<std::string> normalize_keyword(const std::string& keyword) {
  if (keyword.empty() || keyword.size() > 255) return std::nullopt;
  std::string out;
  for (char c : keyword) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7f ||
        std::string_view("()[]{}%*\"\\").find(c) != std::string_view::npos)
      return std::nullopt;
    out += static_cast<char>(std::tolower(u));
  }
  return out;
}

// Uses gmtime_r(), which writes to the local tm and not to a buffer shared between threads. 90
// gives 1970-01-01T00:01:30Z.
std::string utc_date(std::int64_t t) {
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// Reads a date in the form utc_date() writes. Missing fields make the result nullopt instead of
// counting as zero.
std::optional<std::int64_t> parse_utc_date(const std::string& text) {
  std::tm tm{};
  int y, mo, d, h, mi, s;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &y, &mo, &d, &h, &mi, &s) != 6)
    return std::nullopt;
  // The tm structure counts years from 1900 and months from 0, so 2024-03 becomes year 124 and
  // month 2.
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  return static_cast<std::int64_t>(timegm(&tm));
}

namespace {

// These prefixes must stay the same as the ones given to parse_id(): 'm' for messages and 'b' for
// mailboxes.
std::string mid(std::int64_t n) { return "m" + std::to_string(n); }
std::string bid(std::int64_t n) { return "b" + std::to_string(n); }

// An empty display name is written as null, and an empty list as [], so readers of the stored JSON
// find an array under each address field.
Json address_list(const std::vector<mime::Address>& list) {
  Json out = Json::array();
  for (const auto& a : list)
    out.push_back({{"name", a.name.empty() ? Json(nullptr) : Json(a.name)}, {"email", a.email}});
  return out;
}

// Joins names and addresses into one searchable text. Bcc is included, Reply-To and Sender are
// not.
std::string address_text(const mime::ParsedMessage& p) {
  std::string out;
  for (const auto* list : {&p.from, &p.to, &p.cc, &p.bcc})
    for (const auto& a : *list) out += a.name + " " + a.email + " ";
  return out;
}

// The last argument turns off exceptions, so text that does not parse comes back as null instead
// of failing the read of the whole row.
Json json_or_null(const std::string& text) {
  if (text.empty()) return nullptr;
  Json j = Json::parse(text, nullptr, false);
  return j.is_discarded() ? Json(nullptr) : j;
}

// Starting from an object makes an empty set {} and not null. The keys carry the information;
// emails() reads them back and ignores the values.
Json keywords_json(const std::set<std::string>& keywords) {
  Json out = Json::object();
  for (const auto& k : keywords) out[k] = true;
  return out;
}

// Keeps a NULL column apart from an empty text.
std::optional<std::string> opt_text(const Row& r, std::size_t i) {
  if (r.is_null(i)) return std::nullopt;
  return r.text(i);
}

// Builds an FTS5 query of quoted prefix terms from free text.
std::string fts_query(const std::string& text) {
  // Quoting a word keeps FTS5 from reading it as an operator: Atlas OR pla becomes "Atlas"* "OR"*
  // "pla"*, which looks for three prefixes that must all match. A double quote in the input ends
  // the current word, so no word can close its own quoting. The result is empty when no usable
  // word is left, and query() handles that case before it runs a search.
  std::string out, token;
  auto flush = [&] {
    // A token of punctuation alone would make an empty phrase: skip it.
    bool word = std::any_of(token.begin(), token.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || (static_cast<unsigned char>(c) & 0x80);
    });
    if (!word) {
      token.clear();
      return;
    }
    if (!out.empty()) out += ' ';
    out += '"' + token + "\"*";
    token.clear();
  };
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (std::isspace(u) || c == '"')
      flush();
    else
      token += c;
  }
  flush();
  return out;
}

}  // namespace

// Either callback may be empty; both are tested before they are called.
MailStore::MailStore(Database& db, ChangeFn on_change, DelegationFn on_delegation)
    : db_(db), on_change_(std::move(on_change)), on_delegation_(std::move(on_delegation)) {}

// ---- accounts ---------------------------------------------------------------

void MailStore::ensure_account(const std::string& account_id) {
  // Can be repeated: an existing counter is kept and only missing role folders are added, so user
  // renames survive.
  db_.transaction([&] {
    db_.execute("INSERT OR IGNORE INTO mail_state(account_id, modseq) VALUES (?, 1)", account_id);
    std::int64_t order = 0;
    for (const auto& [role, name] : kRoleMailboxes) {
      // Counts up for folders that already exist as well, so a role added later gets the number of
      // its place in the list.
      ++order;
      if (!mailbox_by_role(account_id, role))
        db_.execute(
            "INSERT INTO mailboxes(account_id, name, role, parent_id, sort_order) VALUES (?, ?, ?, "
            "NULL, ?)",
            account_id, name, role, order);
    }
  });
}

void MailStore::drop_account(const std::string& account_id) {
  // The first three deletes find their rows through the emails table, so they have to run before
  // the messages themselves are deleted.
  db_.transaction([&] {
    db_.execute(
        "DELETE FROM email_search WHERE rowid IN (SELECT id FROM emails WHERE account_id = ?)",
        account_id);
    db_.execute(
        "DELETE FROM email_raw WHERE email_id IN (SELECT id FROM emails WHERE account_id = ?)",
        account_id);
    db_.execute(
        "DELETE FROM email_mailboxes WHERE email_id IN (SELECT id FROM emails WHERE account_id = "
        "?)",
        account_id);
    db_.execute("DELETE FROM email_keywords WHERE account_id = ?", account_id);
    db_.execute("DELETE FROM emails WHERE account_id = ?", account_id);
    db_.execute("DELETE FROM threads WHERE account_id = ?", account_id);
    db_.execute("DELETE FROM thread_refs WHERE account_id = ?", account_id);
    db_.execute("DELETE FROM mailboxes WHERE account_id = ?", account_id);
    db_.execute("DELETE FROM blobs WHERE account_id = ?", account_id);
    db_.execute("DELETE FROM categories WHERE account_id = ?", account_id);
    db_.execute("DELETE FROM mail_state WHERE account_id = ?", account_id);
  });
  // Covers shares the user gave and shares the user received. It runs after the transaction
  // because it calls the delegation callback.
  remove_shares_of(account_id);
}

// The counter as text, for comparing with an earlier value. An account without a row reports "0",
// a fresh one "1".
std::string MailStore::state(const std::string& account_id) {
  auto r = db_.query_one("SELECT modseq FROM mail_state WHERE account_id = ?", account_id);
  return std::to_string(r ? r->int64(0) : 0);
}

// A missing row starts at 2, the value that a fresh account has after its first change. The type
// names go to the listener and do not affect the counter, which is shared by the whole account.
void MailStore::changed(const std::string& account_id, const std::vector<std::string>& types) {
  db_.execute(
      "INSERT INTO mail_state(account_id, modseq) VALUES (?, 2) ON CONFLICT(account_id) DO "
      "UPDATE SET modseq = modseq + 1",
      account_id);
  // The counter is raised first, so a listener that calls state() already sees the new value.
  if (on_change_) on_change_(account_id, types);
}

// ---- mailboxes --------------------------------------------------------------

namespace {
// The last two columns count the messages and the unread messages from the folder links at read
// time, so no stored totals have to be kept in step. Unread relies on em.seen being up to date
// with the $seen keyword.
const char* kMailboxColumns =
    "SELECT id, account_id, name, role, parent_id, sort_order, color, "
    "(SELECT COUNT(*) FROM email_mailboxes em WHERE em.mailbox_id = mailboxes.id), "
    "(SELECT COUNT(*) FROM email_mailboxes em WHERE em.mailbox_id = mailboxes.id AND em.seen = "
    "0) FROM mailboxes ";

// Reads by position and must follow the column order of kMailboxColumns. The parent stays unset
// for a top-level folder.
Mailbox load_mailbox(const Row& r) {
  Mailbox m;
  m.id = bid(r.int64(0));
  m.account_id = r.text(1);
  m.name = r.text(2);
  m.role = opt_text(r, 3);
  if (!r.is_null(4)) m.parent_id = bid(r.int64(4));
  m.sort_order = r.int64(5);
  m.color = opt_text(r, 6);
  m.total = r.int64(7);
  m.unread = r.int64(8);
  return m;
}
}  // namespace

// Name and id settle the order of folders with the same sort_order, which keeps the list stable
// between calls.
std::vector<Mailbox> MailStore::mailboxes(const std::string& account_id) {
  std::vector<Mailbox> out;
  for (const Row& r : db_.query(
           std::string(kMailboxColumns) + "WHERE account_id = ? ORDER BY sort_order, name, id",
           account_id))
    out.push_back(load_mailbox(r));
  return out;
}

// A malformed id and an unknown one both give nullopt. The edit methods below use this lookup to
// find the account they have to report.
std::optional<Mailbox> MailStore::mailbox(const std::string& mailbox_id) {
  auto n = parse_id(mailbox_id, 'b');
  if (!n) return std::nullopt;
  auto r = db_.query_one(std::string(kMailboxColumns) + "WHERE id = ?", *n);
  if (!r) return std::nullopt;
  return load_mailbox(*r);
}

// Expects the role key such as "inbox", not the display name.
std::optional<std::string> MailStore::mailbox_by_role(const std::string& account_id,
                                                      const std::string& role) {
  auto r = db_.query_one("SELECT id FROM mailboxes WHERE account_id = ? AND role = ? LIMIT 1",
                         account_id, role);
  if (!r) return std::nullopt;
  return bid(r->int64(0));
}

// Adds a folder behind the existing ones and returns its id. A parent id that does not parse
// leaves the folder at the top level.
std::string MailStore::create_mailbox(const std::string& account_id, const std::string& name,
                                      const std::optional<std::string>& parent_id,
                                      const std::optional<std::string>& role,
                                      const std::optional<std::string>& color) {
  std::optional<std::int64_t> parent;
  if (parent_id) parent = parse_id(*parent_id, 'b');
  auto next = db_.query_one(
      "SELECT COALESCE(MAX(sort_order), 0) + 10 FROM mailboxes WHERE account_id = ? AND "
      "role IS NULL",
      account_id);
  // The floor of 100 keeps created folders behind the role folders, which use 1 to 8. The first
  // one gets max(0 + 10, 100) = 100 and the next 110; the steps of 10 leave room to place a folder
  // in between.
  std::int64_t order = std::max<std::int64_t>(next ? next->int64(0) : 10, 100);
  db_.execute(
      "INSERT INTO mailboxes(account_id, name, role, parent_id, sort_order, color) VALUES (?, ?, "
      "?, ?, ?, ?)",
      account_id, name, role, parent, order, color);
  // Take the id before calling changed(), which runs an insert of its own.
  std::string id = bid(db_.last_insert_rowid());
  changed(account_id, {"Mailbox"});
  return id;
}

// The id can be dereferenced here because mailbox() has already parsed the same string; the
// setters below rely on this too.
void MailStore::rename_mailbox(const std::string& mailbox_id, const std::string& name) {
  auto m = mailbox(mailbox_id);
  if (!m) return;
  db_.execute("UPDATE mailboxes SET name = ? WHERE id = ?", name, *parse_id(mailbox_id, 'b'));
  changed(m->account_id, {"Mailbox"});
}

// Passing nullopt, or an id that does not parse, moves the folder to the top level.
void MailStore::set_mailbox_parent(const std::string& mailbox_id,
                                   const std::optional<std::string>& parent) {
  auto m = mailbox(mailbox_id);
  if (!m) return;
  std::optional<std::int64_t> p;
  if (parent) p = parse_id(*parent, 'b');
  db_.execute("UPDATE mailboxes SET parent_id = ? WHERE id = ?", p, *parse_id(mailbox_id, 'b'));
  changed(m->account_id, {"Mailbox"});
}

void MailStore::set_mailbox_color(const std::string& mailbox_id,
                                  const std::optional<std::string>& color) {
  auto m = mailbox(mailbox_id);
  if (!m) return;
  db_.execute("UPDATE mailboxes SET color = ? WHERE id = ?", color, *parse_id(mailbox_id, 'b'));
  changed(m->account_id, {"Mailbox"});
}

// Sets this folder's number alone; neighbours are not shifted, and equal numbers fall back to
// ordering by name.
void MailStore::set_mailbox_sort_order(const std::string& mailbox_id, std::int64_t order) {
  auto m = mailbox(mailbox_id);
  if (!m) return;
  db_.execute("UPDATE mailboxes SET sort_order = ? WHERE id = ?", order,
              *parse_id(mailbox_id, 'b'));
  changed(m->account_id, {"Mailbox"});
}

// Deletes the folder but keeps its subfolders, and moves messages to the inbox where they would
// otherwise lose their last folder. Shares are adjusted after the transaction because those calls
// notify the delegate.
void MailStore::destroy_mailbox(const std::string& mailbox_id) {
  auto m = mailbox(mailbox_id);
  if (!m) return;
  std::int64_t n = *parse_id(mailbox_id, 'b');
  db_.transaction([&] {
    auto inbox = mailbox_by_role(m->account_id, "inbox");
    std::optional<std::int64_t> parent;
    if (m->parent_id) parent = parse_id(*m->parent_id, 'b');
    // Subfolders move up one level: if Projects is at the top and holds Atlas, deleting Projects
    // leaves Atlas at the top.
    db_.execute("UPDATE mailboxes SET parent_id = ? WHERE parent_id = ?", parent, n);
    // Skipped when the inbox itself is being deleted, as it cannot receive its own messages. The
    // copy has to come before the links are deleted, since it reads them. A message that is also
    // in another folder is not added to the inbox.
    if (inbox && *inbox != mailbox_id) {
      std::int64_t in = *parse_id(*inbox, 'b');
      // Messages held only by this folder keep living in the inbox.
      db_.execute(
          "INSERT OR IGNORE INTO email_mailboxes(mailbox_id, email_id, received_at, seen) "
          "SELECT ?, em.email_id, em.received_at, em.seen FROM email_mailboxes em WHERE "
          "em.mailbox_id = ? AND NOT EXISTS (SELECT 1 FROM email_mailboxes o WHERE o.email_id = "
          "em.email_id AND o.mailbox_id <> ?)",
          in, n, n);
    }
    db_.execute("DELETE FROM email_mailboxes WHERE mailbox_id = ?", n);
    db_.execute("DELETE FROM mailboxes WHERE id = ?", n);
  });
  // Folder-limited grants lose the folder.
  for (Share s : shares_of_owner(m->account_id)) {
    // The loop works on copies of the share rows, so erasing a folder here has no effect until
    // set_share() stores it. An unrestricted share has an empty list, finds nothing and is left
    // alone.
    auto it = std::find(s.folders.begin(), s.folders.end(), mailbox_id);
    if (it == s.folders.end()) continue;
    s.folders.erase(it);
    if (s.folders.empty()) {
      remove_share(s.owner_id, s.delegate_id);  // an emptied scope must not widen to everything
    } else {
      set_share(s);
    }
  }
  changed(m->account_id, {"Mailbox", "Email", "Thread"});
}

// ---- e-mails ----------------------------------------------------------------

void MailStore::index_keywords(std::int64_t email, const std::string& account,
                               std::int64_t received, const std::set<std::string>& keywords) {
  // Keywords live in three places that have to agree: rows for searching, JSON for reading a
  // message, and the seen flag for unread counts. Old rows are deleted first, so a keyword missing
  // from the new set disappears. Callers wrap this in a transaction and pass normalized names.
  db_.execute("DELETE FROM email_keywords WHERE email_id = ?", email);
  for (const auto& k : keywords)
    db_.execute(
        "INSERT OR IGNORE INTO email_keywords(account_id, keyword, email_id, received_at) VALUES "
        "(?, ?, ?, ?)",
        account, k, email, received);
  db_.execute("UPDATE emails SET keywords = ? WHERE id = ?", keywords_json(keywords).dump(), email);
  db_.execute("UPDATE email_mailboxes SET seen = ? WHERE email_id = ?",
              keywords.count("$seen") ? 1 : 0, email);
}

// Does the parsing and text work first and then writes everything in one transaction, so a failed
// insert leaves no half-stored message. The caller supplies the received time; the date in the
// message is stored separately as sent_at.
std::string MailStore::add_email(const std::string& account_id, const NewEmail& in) {
  mime::ParsedMessage p = mime::parse_message(in.raw);
  std::int64_t received = in.received_at;
  std::set<std::string> keywords;
  // A keyword that cannot be normalized is left out, and the message is still stored.
  for (const auto& k : in.keywords)
    if (auto n = normalize_keyword(k)) keywords.insert(*n);
  Json addresses{{"from", address_list(p.from)},
                 {"to", address_list(p.to)},
                 {"cc", address_list(p.cc)},
                 {"bcc", address_list(p.bcc)},
                 {"replyTo", address_list(p.reply_to)},
                 {"sender", address_list(p.sender)}};
  Json ids{{"messageId", p.message_id}, {"inReplyTo", p.in_reply_to}, {"references", p.references}};
  Json auth = nullptr;
  auto verdict = in.authentication ? in.authentication : p.authentication;
  if (verdict) {
    auto v = [](const std::string& s) { return s.empty() ? Json(nullptr) : Json(s); };
    auth = {{"spf", v(verdict->spf)}, {"dkim", v(verdict->dkim)}, {"dmarc", v(verdict->dmarc)}};
  }
  // Null here becomes SQL NULL in the insert, so a message without an unsubscribe offer can be
  // told from one with an incomplete offer.
  Json unsubscribe = nullptr;
  if (p.list_unsubscribe)
    unsubscribe = {
        {"oneClick", p.list_unsubscribe->one_click},
        {"mailto",
         p.list_unsubscribe->mailto.empty() ? Json(nullptr) : Json(p.list_unsubscribe->mailto)},
        {"http",
         p.list_unsubscribe->http.empty() ? Json(nullptr) : Json(p.list_unsubscribe->http)}};
  std::string body;
  // Collects the text for searching. Since a newline is added per part, body is empty only if
  // there are no text parts, and the HTML parts are used just in that case.
  for (std::size_t i : p.text_body) body += p.parts[i].text + "\n";
  if (body.empty())
    for (std::size_t i : p.html_body) body += p.parts[i].text + "\n";
  // Cutting at 65536 bytes can split a character, so the repair to valid UTF-8 follows the cut and
  // not the other way round.
  if (body.size() > 65536) body.resize(65536);
  body = mime::to_valid_utf8(body);

  std::string id = db_.transaction([&] {
    // Thread: the first known id among this message's own and referenced ids.
    std::vector<std::string> refs = p.message_id;
    // References run from oldest to newest, so they are added in reverse to try the nearest
    // ancestor before the root.
    refs.insert(refs.end(), p.in_reply_to.begin(), p.in_reply_to.end());
    refs.insert(refs.end(), p.references.rbegin(), p.references.rend());
    std::optional<std::int64_t> thread;
    // The message's own id is tried too, because a reply may arrive before the message it answers.
    // If a reply to A was stored first, it registered A's id, and A then joins the reply's thread
    // when it comes in.
    for (const auto& r : refs) {
      auto t = db_.query_one("SELECT thread_id FROM thread_refs WHERE account_id = ? AND msgid = ?",
                             account_id, r);
      if (t) {
        thread = t->int64(0);
        break;
      }
    }
    // None of the ids is known, or the message has none: it starts a thread of its own.
    if (!thread) {
      db_.execute("INSERT INTO threads(account_id) VALUES (?)", account_id);
      thread = db_.last_insert_rowid();
    }
    // Registers the ancestors as well as the message itself, so that later messages naming one of
    // them find this thread even if that ancestor was never stored.
    for (const auto& r : refs)
      db_.execute(
          "INSERT OR IGNORE INTO thread_refs(account_id, msgid, thread_id) VALUES (?, ?, ?)",
          account_id, r, *thread);
    // The JSON texts are dumped with the replace handler because header text may hold invalid
    // UTF-8, on which the default handler throws.
    db_.execute(
        "INSERT INTO emails(account_id, thread_id, received_at, size, subject, addresses, "
        "message_ids, sent_at, preview, has_attachment, authentication, list_unsubscribe, "
        "keywords) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        account_id, *thread, received, static_cast<std::int64_t>(in.raw.size()), p.subject,
        addresses.dump(-1, ' ', false, Json::error_handler_t::replace),
        ids.dump(-1, ' ', false, Json::error_handler_t::replace), p.sent_at, p.preview,
        p.has_attachment,
        auth.is_null() ? std::optional<std::string>() : std::optional<std::string>(auth.dump()),
        unsubscribe.is_null() ? std::optional<std::string>()
                              : std::optional<std::string>(unsubscribe.dump(
                                    -1, ' ', false, Json::error_handler_t::replace)),
        keywords_json(keywords).dump());
    // Must be read before the next insert. The number links the raw bytes, folder links, keywords
    // and search row to this message.
    std::int64_t n = db_.last_insert_rowid();
    db_.execute("INSERT INTO email_raw(email_id, raw) VALUES (?, ?)", n,
                Blob{std::vector<std::uint8_t>(in.raw.begin(), in.raw.end())});
    // An id that does not parse as a mailbox is passed over. received_at and seen are copied into
    // the link so that a folder can be listed and counted without reading the message rows.
    for (const auto& m : in.mailbox_ids)
      if (auto mb = parse_id(m, 'b'))
        db_.execute(
            "INSERT OR IGNORE INTO email_mailboxes(mailbox_id, email_id, received_at, seen) VALUES "
            "(?, ?, ?, ?)",
            *mb, n, received, keywords.count("$seen") ? 1 : 0);
    for (const auto& k : keywords)
      db_.execute(
          "INSERT OR IGNORE INTO email_keywords(account_id, keyword, email_id, received_at) "
          "VALUES (?, ?, ?, ?)",
          account_id, k, n, received);
    // Uses the message number as rowid, which lets query() turn search hits straight into message
    // ids.
    db_.execute("INSERT INTO email_search(rowid, subject, addresses, body) VALUES (?, ?, ?, ?)", n,
                p.subject, mime::to_valid_utf8(address_text(p)), body);
    return mid(n);
  });
  // Called after the transaction has ended, so the listener can read the stored message.
  changed(account_id, {"Email", "Mailbox", "Thread"});
  return id;
}

// Finds the owner of a message, for callers that hold only its id. nullopt covers malformed and
// unknown ids alike.
std::optional<std::string> MailStore::email_account(const std::string& email_id) {
  auto n = parse_id(email_id, 'm');
  if (!n) return std::nullopt;
  auto r = db_.query_one("SELECT account_id FROM emails WHERE id = ?", *n);
  if (!r) return std::nullopt;
  return r->text(0);
}

namespace {
// The order is fixed by the numeric indexes in emails(); add new columns at the end.
const char* kEmailColumns =
    "SELECT id, account_id, thread_id, received_at, size, subject, addresses, message_ids, "
    "sent_at, preview, has_attachment, authentication, list_unsubscribe, flag_due, keywords "
    "FROM emails ";
}

// Loads messages in the order asked for and leaves out ids that are malformed or unknown. No
// account is checked here, so the caller has to make sure the user may see them.
std::vector<EmailRow> MailStore::emails(const std::vector<std::string>& email_ids) {
  std::vector<EmailRow> out;
  for (const auto& id : email_ids) {
    auto n = parse_id(id, 'm');
    if (!n) continue;
    auto r = db_.query_one(std::string(kEmailColumns) + "WHERE id = ?", *n);
    if (!r) continue;
    EmailRow e;
    e.id = id;
    e.account_id = r->text(1);
    e.thread_id = "t" + std::to_string(r->int64(2));
    e.received_at = r->int64(3);
    e.size = r->int64(4);
    e.subject = r->text(5);
    e.addresses = json_or_null(r->text(6));
    // Columns that may be NULL as numbers are tested first, so an unset sent_at or flag_due stays
    // empty and does not become 0.
    e.message_ids = json_or_null(r->text(7));
    if (!r->is_null(8)) e.sent_at = r->int64(8);
    e.preview = r->text(9);
    e.has_attachment = r->boolean(10);
    e.authentication = json_or_null(r->text(11));
    e.list_unsubscribe = json_or_null(r->text(12));
    if (!r->is_null(13)) e.flag_due = r->int64(13);
    // Turns the stored object back into a set: {"$seen":true} gives the single keyword $seen.
    Json k = json_or_null(r->text(14));
    if (k.is_object())
      for (auto& [key, v] : k.items()) e.keywords.insert(key);
    for (const Row& m : db_.query("SELECT mailbox_id FROM email_mailboxes WHERE email_id = ?", *n))
      e.mailbox_ids.push_back(bid(m.int64(0)));
    out.push_back(std::move(e));
  }
  return out;
}

std::optional<EmailRow> MailStore::email(const std::string& email_id) {
  auto list = emails({email_id});
  if (list.empty()) return std::nullopt;
  return list.front();
}

std::optional<std::string> MailStore::raw(const std::string& email_id) {
  auto n = parse_id(email_id, 'm');
  if (!n) return std::nullopt;
  auto r = db_.query_one("SELECT raw FROM email_raw WHERE email_id = ?", *n);
  if (!r) return std::nullopt;
  const auto& b = r->blob(0);
  return std::string(b.begin(), b.end());
}

// The given set replaces the old one, and an empty set clears the keywords. Unread counts depend
// on $seen, hence the Mailbox type in the notice.
void MailStore::set_keywords(const std::string& email_id, const std::set<std::string>& keywords) {
  auto e = email(email_id);
  if (!e) return;
  std::set<std::string> normalized;
  for (const auto& k : keywords)
    if (auto n = normalize_keyword(k)) normalized.insert(*n);
  db_.transaction(
      [&] { index_keywords(*parse_id(email_id, 'm'), e->account_id, e->received_at, normalized); });
  changed(e->account_id, {"Email", "Mailbox"});
}

// Replaces the folder links as a whole. The new links take received_at and seen from the message,
// which keeps its place in the date order and its unread state across a move.
void MailStore::set_mailboxes(const std::string& email_id,
                              const std::set<std::string>& mailbox_ids) {
  auto e = email(email_id);
  if (!e) return;
  std::int64_t n = *parse_id(email_id, 'm');
  db_.transaction([&] {
    db_.execute("DELETE FROM email_mailboxes WHERE email_id = ?", n);
    for (const auto& m : mailbox_ids)
      if (auto mb = parse_id(m, 'b'))
        db_.execute(
            "INSERT OR IGNORE INTO email_mailboxes(mailbox_id, email_id, received_at, seen) VALUES "
            "(?, ?, ?, ?)",
            *mb, n, e->received_at, e->keywords.count("$seen") ? 1 : 0);
  });
  changed(e->account_id, {"Email", "Mailbox", "Thread"});
}

// Stores NULL for nullopt, which removes the due time. The flag keyword itself is not touched.
void MailStore::set_flag_due(const std::string& email_id, std::optional<std::int64_t> due) {
  auto account = email_account(email_id);
  if (!account) return;
  db_.execute("UPDATE emails SET flag_due = ? WHERE id = ?", due, *parse_id(email_id, 'm'));
  changed(*account, {"Email"});
}

// Looks up the account before deleting, since it is needed for the notice and the message row that
// names it will be gone.
void MailStore::destroy_email(const std::string& email_id) {
  auto account = email_account(email_id);
  if (!account) return;
  std::int64_t n = *parse_id(email_id, 'm');
  db_.transaction([&] {
    db_.execute("DELETE FROM email_mailboxes WHERE email_id = ?", n);
    db_.execute("DELETE FROM email_keywords WHERE email_id = ?", n);
    db_.execute("DELETE FROM email_search WHERE rowid = ?", n);
    db_.execute("DELETE FROM email_raw WHERE email_id = ?", n);
    db_.execute("DELETE FROM emails WHERE id = ?", n);
  });
  changed(*account, {"Email", "Mailbox", "Thread"});
}

// Chooses among three statements that return the same kind of ids. The two short ones serve a
// plain folder or a single keyword; any other combination goes to the general one. Ties in
// received_at are settled by id in the same direction, so pages do not shift between calls.
QueryResult MailStore::query(const std::string& account_id, const EmailQuery& q) {
  QueryResult result;
  // To count the matches, the full result is read and cut to the page afterwards; in SQLite a
  // limit of -1 means no limit. Without a total, the database does the paging.
  std::int64_t limit = q.want_total ? -1 : q.limit;
  std::int64_t offset = q.want_total ? 0 : q.position;
  std::vector<Row> rows;
  const bool desc = !q.ascending;
  std::optional<std::int64_t> in_mailbox;
  if (q.in_mailbox) {
    // A folder id that does not parse gives an empty result. Going on with it unset would drop the
    // filter and list the whole account.
    in_mailbox = parse_id(*q.in_mailbox, 'b');
    if (!in_mailbox) return result;
  }
  if (in_mailbox && q.has_keyword.size() <= 1 && q.not_keyword.empty() && !q.text) {
    // The folder list: walks the (mailbox, receivedAt) index.
    std::optional<std::string> kw;
    // Left empty when no keyword is asked for, which turns off the keyword test in the statement
    // through its IS NULL branch.
    if (!q.has_keyword.empty()) kw = q.has_keyword.front();
    rows = db_.query(
        std::string("SELECT em.email_id FROM email_mailboxes em WHERE em.mailbox_id = ?1 AND (?2 "
                    "IS NULL OR EXISTS (SELECT 1 FROM email_keywords k WHERE k.email_id = "
                    "em.email_id AND k.keyword = ?2)) ORDER BY em.received_at ") +
            (desc ? "DESC, em.email_id DESC" : "ASC, em.email_id ASC") + " LIMIT ?3 OFFSET ?4",
        *in_mailbox, kw, limit, offset);
  } else if (!in_mailbox && q.has_keyword.size() == 1 && q.not_keyword.empty() && !q.text &&
             q.folders.empty()) {
    // Reads the keyword rows alone. These know nothing of folders, which is why a query limited to
    // a set of folders cannot come this way.
    rows = db_.query(std::string("SELECT email_id FROM email_keywords WHERE account_id = ? AND "
                                 "keyword = ? ORDER BY received_at ") +
                         (desc ? "DESC, email_id DESC" : "ASC, email_id ASC") + " LIMIT ? OFFSET ?",
                     account_id, q.has_keyword.front(), limit, offset);
  } else {
    std::optional<std::string> match;
    if (q.text) {
      match = fts_query(*q.text);
      // Text made up of punctuation has no searchable word and matches nothing; an empty MATCH
      // expression would be an error in FTS5.
      if (match->empty()) return QueryResult{{}, 0};
    }
    Json has = q.has_keyword, hasnt = q.not_keyword;
    std::optional<std::string> folders;
    // Ids that do not parse are dropped, but the list is still passed on. If none is left it is
    // [], which matches no message, while NULL would lift the restriction.
    if (!q.folders.empty()) {
      Json f = Json::array();
      for (const auto& id : q.folders)
        if (auto n = parse_id(id, 'b')) f.push_back(*n);
      folders = f.dump();
    }
    // A NULL parameter switches its filter off. Required keywords use a double negative: no wanted
    // keyword may lack a row. With $flagged and $seen wanted, a message that has just $flagged
    // fails on $seen. An empty list has nothing to fail on and lets the message pass.
    rows = db_.query(
        std::string(
            "SELECT e.id FROM emails e WHERE e.account_id = ?1 "
            "AND (?2 IS NULL OR e.id IN (SELECT rowid FROM email_search WHERE email_search MATCH "
            "?2)) "
            "AND (?3 IS NULL OR EXISTS (SELECT 1 FROM email_mailboxes m WHERE m.email_id = e.id "
            "AND m.mailbox_id = ?3)) "
            "AND NOT EXISTS (SELECT 1 FROM json_each(?4) w WHERE NOT EXISTS (SELECT 1 FROM "
            "email_keywords k WHERE k.email_id = e.id AND k.keyword = w.value)) "
            "AND NOT EXISTS (SELECT 1 FROM json_each(?5) w JOIN email_keywords k ON k.keyword = "
            "w.value AND k.email_id = e.id) "
            "AND (?6 IS NULL OR EXISTS (SELECT 1 FROM email_mailboxes m WHERE m.email_id = e.id "
            "AND m.mailbox_id IN (SELECT value FROM json_each(?6)))) ORDER BY e.received_at ") +
            (desc ? "DESC, e.id DESC" : "ASC, e.id ASC") + " LIMIT ?7 OFFSET ?8",
        account_id, match, in_mailbox, has.dump(), hasnt.dump(), folders, limit, offset);
  }
  // Cuts the page from the full list. With 25 matches, position 20 and limit 10, end is min(25,
  // 30) = 25 and the ids at 20 to 24 are returned. A position past the end gives an empty page
  // with the right total.
  if (q.want_total) {
    result.total = static_cast<std::int64_t>(rows.size());
    std::int64_t end = std::min<std::int64_t>(result.total, q.position + q.limit);
    for (std::int64_t i = q.position; i < end; ++i)
      result.ids.push_back(mid(rows[static_cast<std::size_t>(i)].int64(0)));
  } else {
    for (const Row& r : rows) result.ids.push_back(mid(r.int64(0)));
  }
  return result;
}

// Oldest first, with the id deciding between messages received in the same second. An unknown
// thread gives an empty list.
std::vector<std::string> MailStore::thread_emails(const std::string& thread_id) {
  std::vector<std::string> out;
  auto n = parse_id(thread_id, 't');
  if (!n) return out;
  for (const Row& r :
       db_.query("SELECT id FROM emails WHERE thread_id = ? ORDER BY received_at, id", *n))
    out.push_back(mid(r.int64(0)));
  return out;
}

// Reads the threads table and not the messages, so it can answer before looking at what the thread
// contains.
std::optional<std::string> MailStore::thread_account(const std::string& thread_id) {
  auto n = parse_id(thread_id, 't');
  if (!n) return std::nullopt;
  auto r = db_.query_one("SELECT account_id FROM threads WHERE id = ?", *n);
  if (!r) return std::nullopt;
  return r->text(0);
}

// ---- blobs ------------------------------------------------------------------

std::string MailStore::put_blob(const std::string& account_id, const std::string& type,
                                const std::string& bytes) {
  // Stores uploaded bytes and returns an id starting with "u", the one kind of blob id that blob()
  // looks up in this table. No change is announced.
  db_.execute(
      "INSERT INTO blobs(account_id, type, size, data, created_at) VALUES (?, ?, ?, ?, "
      "CAST(strftime('%s','now') AS INTEGER))",
      account_id, type, static_cast<std::int64_t>(bytes.size()),
      Blob{std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
  return "u" + std::to_string(db_.last_insert_rowid());
}

// Maps a blob id to the message it is taken from: "r12" is the raw message m12, and "p12-1" is
// part 1 of it. Uploads have no message and give nullopt.
std::optional<std::string> MailStore::blob_email(const std::string& blob_id) {
  if (blob_id.size() < 2) return std::nullopt;
  if (blob_id[0] == 'r' && parse_id(blob_id, 'r')) return "m" + blob_id.substr(1);
  if (blob_id[0] == 'p') {
    auto dash = blob_id.find('-');
    if (dash == std::string::npos) return std::nullopt;
    // For "p12-1" the dash is at index 3, so substr(1, 2) gives 12. Without digits before the
    // dash, parse_id() refuses the result.
    std::string email = "m" + blob_id.substr(1, dash - 1);
    if (parse_id(email, 'm')) return email;
  }
  return std::nullopt;
}

std::optional<BlobData> MailStore::blob(const std::string& account_id, const std::string& blob_id) {
  // Uploads are read from the blobs table, and the account in the condition keeps one account from
  // reading another's upload. The other two kinds are cut from the stored raw message when asked
  // for, so they take no extra space.
  if (auto n = parse_id(blob_id, 'u')) {
    auto r = db_.query_one("SELECT type, data FROM blobs WHERE id = ? AND account_id = ?", *n,
                           account_id);
    if (!r) return std::nullopt;
    const auto& b = r->blob(1);
    return BlobData{r->text(0), "", std::string(b.begin(), b.end())};
  }
  auto email_id = blob_email(blob_id);
  // An optional without a value differs from account_id, so an unknown message is refused here
  // just like one of another account.
  if (!email_id || email_account(*email_id) != account_id) return std::nullopt;
  auto bytes = raw(*email_id);
  if (!bytes) return std::nullopt;
  if (blob_id[0] == 'r') return BlobData{"message/rfc822", "", std::move(*bytes)};
  // What follows the first dash is the part id, so "p12-1" asks for part "1" of the raw message.
  auto part = mime::extract_part(*bytes, blob_id.substr(blob_id.find('-') + 1));
  if (!part) return std::nullopt;
  return BlobData{part->type, part->name, std::move(part->bytes)};
}

// ---- categories -------------------------------------------------------------

std::vector<Category> MailStore::categories(const std::string& account_id) {
  std::vector<Category> out;
  for (const Row& r : db_.query(
           "SELECT id, name, color FROM categories WHERE account_id = ? ORDER BY id", account_id))
    out.push_back({"c" + std::to_string(r.int64(0)), r.text(1), opt_text(r, 2)});
  return out;
}

// The account is part of the condition, so an id from another account is treated as unknown.
std::optional<Category> MailStore::category(const std::string& account_id, const std::string& id) {
  auto n = parse_id(id, 'c');
  if (!n) return std::nullopt;
  auto r = db_.query_one("SELECT id, name, color FROM categories WHERE id = ? AND account_id = ?",
                         *n, account_id);
  if (!r) return std::nullopt;
  return Category{id, r->text(1), opt_text(*r, 2)};
}

// The id is built before changed() runs its own insert, which could alter the last row id.
Category MailStore::create_category(const std::string& account_id, const std::string& name,
                                    const std::optional<std::string>& color) {
  db_.execute("INSERT INTO categories(account_id, name, color) VALUES (?, ?, ?)", account_id, name,
              color);
  Category c{"c" + std::to_string(db_.last_insert_rowid()), name, color};
  changed(account_id, {"Category"});
  return c;
}

// Writes name and color together, so nullopt clears the color. The id, and with it the keyword on
// messages, stays the same, and the messages need no update.
void MailStore::update_category(const std::string& id, const std::string& name,
                                const std::optional<std::string>& color) {
  auto n = parse_id(id, 'c');
  if (!n) return;
  auto r = db_.query_one("SELECT account_id FROM categories WHERE id = ?", *n);
  if (!r) return;
  db_.execute("UPDATE categories SET name = ?, color = ? WHERE id = ?", name, color, *n);
  changed(r->text(0), {"Category"});
}

// Takes the category off its messages before deleting it, in one transaction, so no message keeps
// a keyword whose category is gone.
void MailStore::destroy_category(const std::string& account_id, const std::string& id) {
  auto n = parse_id(id, 'c');
  if (!n) return;
  // For the id c4 the keyword is "$category_c4". It is built from the id and not the name, so
  // renaming does not break it.
  std::string keyword = "$category_" + id;
  db_.transaction([&] {
    for (const Row& r :
         db_.query("SELECT email_id FROM email_keywords WHERE account_id = ? AND keyword = ?",
                   account_id, keyword)) {
      auto e = email("m" + std::to_string(r.int64(0)));
      if (!e) continue;
      // Removes this keyword from the loaded set and writes the rest back through
      // index_keywords(), which keeps the rows, the JSON and the seen flag in step.
      e->keywords.erase(keyword);
      index_keywords(r.int64(0), account_id, e->received_at, e->keywords);
    }
    db_.execute("DELETE FROM categories WHERE id = ? AND account_id = ?", *n, account_id);
  });
  changed(account_id, {"Category", "Email"});
}

// ---- shares -----------------------------------------------------------------

namespace {
// Follows the column order of kShareColumns. Entries in the folder list that are not strings are
// skipped.
Share load_share(const Row& r) {
  Share s;
  s.owner_id = r.text(0);
  s.delegate_id = r.text(1);
  s.can_write = r.boolean(2);
  s.send_mode = r.text(3);
  Json f = json_or_null(r.text(4));
  if (f.is_array())
    for (const auto& x : f)
      if (x.is_string()) s.folders.push_back(x.get<std::string>());
  return s;
}
const char* kShareColumns =
    "SELECT owner_id, delegate_id, can_write, send_mode, folders FROM mail_shares ";
}  // namespace

// Oldest share first. created_at counts in seconds, so rowid orders shares made within the same
// second.
std::vector<Share> MailStore::shares_of_owner(const std::string& owner_id) {
  std::vector<Share> out;
  for (const Row& r : db_.query(
           std::string(kShareColumns) + "WHERE owner_id = ? ORDER BY created_at, rowid", owner_id))
    out.push_back(load_share(r));
  return out;
}

std::vector<Share> MailStore::shares_for_delegate(const std::string& delegate_id) {
  std::vector<Share> out;
  for (const Row& r :
       db_.query(std::string(kShareColumns) + "WHERE delegate_id = ? ORDER BY created_at, rowid",
                 delegate_id))
    out.push_back(load_share(r));
  return out;
}

// Creates the share for this owner and delegate or updates the existing one. created_at is not
// updated, so a changed share keeps its place in the lists.
void MailStore::set_share(const Share& share) {
  std::string mode = share.send_mode;
  // Unknown modes fall back to none, so a mistyped value gives no right to send.
  if (mode != "as" && mode != "on_behalf") mode = "none";
  db_.execute(
      "INSERT INTO mail_shares(owner_id, delegate_id, can_write, send_mode, folders, created_at) "
      "VALUES (?, ?, ?, ?, ?, CAST(strftime('%s','now') AS INTEGER)) ON CONFLICT(owner_id, "
      "delegate_id) DO UPDATE SET can_write = excluded.can_write, send_mode = excluded.send_mode, "
      "folders = excluded.folders",
      share.owner_id, share.delegate_id, share.can_write, mode, Json(share.folders).dump());
  if (on_delegation_) on_delegation_(share.delegate_id, share.owner_id);
}

bool MailStore::remove_share(const std::string& owner_id, const std::string& delegate_id) {
  // The callback runs only if a row was deleted, so removing a share that does not exist tells
  // nobody. Its arguments are delegate first, then owner, the reverse of this method's.
  int n = db_.execute("DELETE FROM mail_shares WHERE owner_id = ? AND delegate_id = ?", owner_id,
                      delegate_id);
  if (n > 0 && on_delegation_) on_delegation_(delegate_id, owner_id);
  return n > 0;
}

// Collects both directions before removing anything, and goes through remove_share() so that the
// callback runs for each share removed.
void MailStore::remove_shares_of(const std::string& user_id) {
  std::vector<Share> affected = shares_of_owner(user_id);
  for (const Share& s : shares_for_delegate(user_id)) affected.push_back(s);
  for (const Share& s : affected) remove_share(s.owner_id, s.delegate_id);
}

// Works out what a user may do with an account. Account ids are user ids, so equal ids mean the
// user's own mail, with full rights and no folder limit.
Access MailStore::access(const std::string& user_id, const std::string& account_id) {
  Access a;
  if (user_id == account_id) {
    a.own = a.read = a.write = a.send = true;
    a.send_mode = "as";
    return a;
  }
  auto r = db_.query_one(std::string(kShareColumns) + "WHERE owner_id = ? AND delegate_id = ?",
                         account_id, user_id);
  // Without a share the result stays as it was constructed, with none of the rights set here.
  if (!r) return a;
  Share s = load_share(*r);
  a.read = true;
  a.write = s.can_write;
  // Sending is a right of its own and does not depend on can_write: a read-only share can still
  // allow it.
  a.send = s.send_mode != "none";
  a.send_mode = s.send_mode;
  a.folders = s.folders;
  return a;
}

// The owner comes first, followed by the delegates. Folder limits are not considered, so a
// delegate with a single shared folder is listed too.
std::vector<std::string> MailStore::viewers(const std::string& account_id) {
  std::vector<std::string> out{account_id};
  for (const Row& r :
       db_.query("SELECT delegate_id FROM mail_shares WHERE owner_id = ?", account_id))
    out.push_back(r.text(0));
  return out;
}

}  // namespace workspace::mail
