// E-mails of the mail store: adding, reading, keywords, folders, removal.

#include <algorithm>

#include "mail/mail_store.h"
#include "mail/store_util.h"
#include "mime/html_text.h"

namespace workspace::mail {

namespace {

using detail::bid;
using detail::json_or_null;
using detail::keywords_json;
using detail::mid;

// Starts from an explicit array so that an empty list is stored as [] and not as null. A missing
// display name becomes null, while the address itself is kept as parsed.
Json address_list(const std::vector<mime::Address>& list) {
  Json out = Json::array();
  for (const auto& a : list)
    out.push_back({{"name", a.name.empty() ? Json(nullptr) : Json(a.name)}, {"email", a.email}});
  return out;
}

// Builds the address column of the search table. The spaces keep the words of neighbouring
// addresses apart; Reply-To and Sender do not go into it.
std::string address_text(const mime::ParsedMessage& p) {
  std::string out;
  for (const auto* list : {&p.from, &p.to, &p.cc, &p.bcc})
    for (const auto& a : *list) out += a.name + " " + a.email + " ";
  return out;
}

}  // namespace

// Rewrites the three places that hold a message's keywords: the email_keywords rows, the JSON
// column on the message, and the seen flag on its folder links. They must agree, so call this
// inside a transaction, as set_keywords() does, and pass keywords that are already normalized.
void MailStore::index_keywords(std::int64_t email, const std::string& account,
                               std::int64_t received, const std::set<std::string>& keywords) {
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

// Parsing and the JSON columns are prepared before the transaction, which then writes the message
// row, raw bytes, folder links, keywords and search text together. Returns the new id in its "m"
// form.
std::string MailStore::add_email(const std::string& account_id, const NewEmail& in) {
  mime::ParsedMessage p = mime::parse_message(in.raw);
  std::int64_t received = in.received_at;
  std::set<std::string> keywords;
  // Invalid keywords are dropped without an error. The set also merges spellings that differ in
  // case, so "$Seen" and "$seen" are stored once.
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
  // Only the caller knows whose verdict to believe (see mime::trusted_verdict).
  if (const auto& verdict = in.authentication) {
    auto v = [](const std::string& s) { return s.empty() ? Json(nullptr) : Json(s); };
    auth = {{"spf", v(verdict->spf)}, {"dkim", v(verdict->dkim)}, {"dmarc", v(verdict->dmarc)}};
  }
  Json unsubscribe = nullptr;
  // Stays null when the message offers no unsubscribe, and is then written as SQL NULL further
  // down.
  if (p.list_unsubscribe)
    unsubscribe = {
        {"oneClick", p.list_unsubscribe->one_click},
        {"mailto",
         p.list_unsubscribe->mailto.empty() ? Json(nullptr) : Json(p.list_unsubscribe->mailto)},
        {"http",
         p.list_unsubscribe->http.empty() ? Json(nullptr) : Json(p.list_unsubscribe->http)}};
  std::string body;
  // What a person reads: HTML goes in as its text, never as markup.
  auto readable = [&](const mime::BodyPart& part) {
    return part.type == "text/html" ? mime::html_to_text(part.text) : part.text;
  };
  // The newline after a part keeps its last word from joining the first word of the next part.
  for (std::size_t i : p.text_body) body += readable(p.parts[i]) + "\n";
  // HTML is used only when there was no text part at all: even a blank text part leaves a newline
  // in body and so prevents this fallback.
  if (body.empty())
    for (std::size_t i : p.html_body) body += readable(p.parts[i]) + "\n";
  // The cap counts bytes and may cut a multi-byte character in half, so the UTF-8 repair has to
  // come after it. It limits the search text alone; the raw message is stored whole.
  if (body.size() > 65536) body.resize(65536);
  body = mime::to_valid_utf8(body);

  // The insert into this account's own text table below needs the table to exist.
  ensure_text_table(account_id);
  std::string id = db_.transaction([&] {
    // Candidate ids for the thread, closest first: the message's own ids, then In-Reply-To, then
    // References from last to first. For a third message answering 2 with references 1, 2 the list
    // is 3, 2, 2, 1.
    std::vector<std::string> refs = p.message_id;
    refs.insert(refs.end(), p.in_reply_to.begin(), p.in_reply_to.end());
    refs.insert(refs.end(), p.references.rbegin(), p.references.rend());
    const std::int64_t thread = assign_thread(account_id, refs);
    db_.execute(
        "INSERT INTO emails(account_id, thread_id, received_at, size, subject, addresses, "
        "message_ids, sent_at, preview, has_attachment, authentication, list_unsubscribe, "
        "keywords, sort_subject) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        account_id, thread, received, static_cast<std::int64_t>(in.raw.size()), p.subject,
        addresses.dump(-1, ' ', false, Json::error_handler_t::replace),
        ids.dump(-1, ' ', false, Json::error_handler_t::replace), p.sent_at, p.preview,
        p.has_attachment,
        auth.is_null() ? std::optional<std::string>() : std::optional<std::string>(auth.dump()),
        unsubscribe.is_null() ? std::optional<std::string>()
                              : std::optional<std::string>(unsubscribe.dump(
                                    -1, ' ', false, Json::error_handler_t::replace)),
        keywords_json(keywords).dump(), mime::to_valid_utf8(base_subject(p.subject)));
    // Read straight after the message insert, because the inserts that follow would change the
    // last row id.
    std::int64_t n = db_.last_insert_rowid();
    db_.execute("INSERT INTO email_raw(email_id, raw) VALUES (?, ?)", n,
                Blob{std::vector<std::uint8_t>(in.raw.begin(), in.raw.end())});
    // Ids that do not parse as mailbox ids are skipped. The link repeats received_at, seen and
    // thread_id from the message, so later changes to those values must reach this table too.
    for (const auto& m : in.mailbox_ids)
      if (auto mb = parse_id(m, 'b'))
        db_.execute(
            "INSERT OR IGNORE INTO email_mailboxes(mailbox_id, email_id, received_at, seen, "
            "thread_id) VALUES (?, ?, ?, ?, ?)",
            *mb, n, received, keywords.count("$seen") ? 1 : 0, thread);
    for (const auto& k : keywords)
      db_.execute(
          "INSERT OR IGNORE INTO email_keywords(account_id, keyword, email_id, received_at) "
          "VALUES (?, ?, ?, ?)",
          account_id, k, n, received);
    // The table name is joined into the SQL because SQLite cannot bind a name as a parameter. The
    // rowid equals the message number, which is how destroy_email() finds the row again.
    db_.execute("INSERT INTO \"" + detail::text_table(account_id) +
                    "\"(rowid, subject, addresses, body) VALUES (?, ?, ?, ?)",
                n, p.subject, mime::to_valid_utf8(address_text(p)), body);
    return mid(n);
  });
  // Runs after the transaction, so listeners hear of the message once it is stored.
  changed(account_id, {"Email", "Mailbox", "Thread"});
  return id;
}

// Gives nullopt both for a malformed id and for a message that does not exist.
std::optional<std::string> MailStore::email_account(const std::string& email_id) {
  auto n = parse_id(email_id, 'm');
  if (!n) return std::nullopt;
  auto r = db_.query_one("SELECT account_id FROM emails WHERE id = ?", *n);
  if (!r) return std::nullopt;
  return r->text(0);
}

namespace {
// emails() reads these columns by position, so a change to the order here has to be matched by its
// indexes.
const char* kEmailColumns =
    "SELECT id, account_id, thread_id, received_at, size, subject, addresses, message_ids, "
    "sent_at, preview, has_attachment, authentication, list_unsubscribe, flag_due, keywords "
    "FROM emails ";
}

// Results follow the order of the request. Malformed and unknown ids are skipped, so the list can
// be shorter than the input and must not be matched to it by index.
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
    e.message_ids = json_or_null(r->text(7));
    if (!r->is_null(8)) e.sent_at = r->int64(8);
    e.preview = r->text(9);
    e.has_attachment = r->boolean(10);
    e.authentication = json_or_null(r->text(11));
    e.list_unsubscribe = json_or_null(r->text(12));
    if (!r->is_null(13)) e.flag_due = r->int64(13);
    // Keywords are stored as an object whose keys are the names; the values are ignored. Text that
    // is not a JSON object leaves the set empty.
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

// Replaces the whole set instead of adding to it, so a caller changing one keyword must pass the
// others as well. Mailbox is reported too because $seen affects unread counts.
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

// Makes the given set the message's complete folder list. Moving from b1, b3 to b3, b5 gives the
// keep list [3,5]: the b1 link is deleted, b3 stays untouched and b5 is inserted.
void MailStore::set_mailboxes(const std::string& email_id,
                              const std::set<std::string>& mailbox_ids) {
  auto e = email(email_id);
  if (!e) return;
  std::int64_t n = *parse_id(email_id, 'm');
  // A JSON array lets one bound parameter carry a list of varying length. With an empty array the
  // delete below removes all links of the message.
  Json keep = Json::array();
  for (const auto& m : mailbox_ids)
    if (auto mb = parse_id(m, 'b')) keep.push_back(*mb);
  db_.transaction([&] {
    db_.execute(
        "DELETE FROM email_mailboxes WHERE email_id = ? AND mailbox_id NOT IN (SELECT value FROM "
        "json_each(?))",
        n, keep.dump());
    for (const auto& m : mailbox_ids)
      if (auto mb = parse_id(m, 'b'))
        db_.execute(
            "INSERT OR IGNORE INTO email_mailboxes(mailbox_id, email_id, received_at, seen, "
            "thread_id) VALUES (?, ?, ?, ?, ?)",
            *mb, n, e->received_at, e->keywords.count("$seen") ? 1 : 0,
            *parse_id(e->thread_id, 't'));
  });
  changed(e->account_id, {"Email", "Mailbox", "Thread"});
}

// Passing nullopt writes NULL, which clears the due time.
void MailStore::set_flag_due(const std::string& email_id, std::optional<std::int64_t> due) {
  auto account = email_account(email_id);
  if (!account) return;
  db_.execute("UPDATE emails SET flag_due = ? WHERE id = ?", due, *parse_id(email_id, 'm'));
  changed(*account, {"Email"});
}

// The account is looked up first, because it can no longer be found from the id once the message
// row is gone.
void MailStore::destroy_email(const std::string& email_id) {
  auto account = email_account(email_id);
  if (!account) return;
  std::int64_t n = *parse_id(email_id, 'm');
  ensure_text_table(*account);
  db_.transaction([&] {
    db_.execute("DELETE FROM email_mailboxes WHERE email_id = ?", n);
    db_.execute("DELETE FROM email_keywords WHERE email_id = ?", n);
    db_.execute("DELETE FROM \"" + detail::text_table(*account) + "\" WHERE rowid = ?", n);
    db_.execute("DELETE FROM email_raw WHERE email_id = ?", n);
    // The thread number must be read before the message row is deleted; the check for remaining
    // messages must come after, or it would find this one.
    auto thread = db_.query_one("SELECT thread_id FROM emails WHERE id = ?", n);
    db_.execute("DELETE FROM emails WHERE id = ?", n);
    // A thread ends with its last message; its ids may start a new one later.
    if (thread &&
        !db_.query_one("SELECT 1 FROM emails WHERE thread_id = ? LIMIT 1", thread->int64(0))) {
      db_.execute("DELETE FROM thread_refs WHERE account_id = ? AND thread_id = ?", *account,
                  thread->int64(0));
      db_.execute("DELETE FROM threads WHERE id = ?", thread->int64(0));
    }
  });
  changed(*account, {"Email", "Mailbox", "Thread"});
}

}  // namespace workspace::mail
