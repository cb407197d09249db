/*
 * Works out a local mailbox for each remote folder and files the messages the account does not
 * hold yet. A run has two phases: the folders are listed first, so that the total is known, then
 * they are copied one message at a time, the inbox first. role_of decides both that order and
 * which folders land in a role mailbox; the rest are rebuilt from the parts path_of gives. Each
 * write shares a transaction with a test for cancellation, and change notices go out in batches.
 */
#include "imports/imap_import.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "mime/message.h"

namespace workspace::imports {

namespace {

// The cast matters: std::tolower is undefined for negative values, which a plain char can hold for
// bytes outside ASCII.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Empty parts are dropped: with '/', "/Work//2024/" gives "Work" and "2024". A delimiter of '\0'
// means no hierarchy, so the name stays whole. A name made of delimiters alone gives an empty
// list, which callers must allow for.
std::vector<std::string> path_of(const RemoteFolder& f) {
  std::vector<std::string> parts;
  if (f.delimiter == '\0') return {f.name};
  std::size_t start = 0;
  while (true) {
    auto at = f.name.find(f.delimiter, start);
    std::string part =
        f.name.substr(start, at == std::string::npos ? std::string::npos : at - start);
    if (!part.empty()) parts.push_back(part);
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return parts;
}

// The keywords of a message from its IMAP flags.
std::set<std::string> keywords_of(const std::set<std::string>& flags) {
  // The keys are lower case because each flag is lowered before the look-up.
  static const std::map<std::string, std::string> system{{"\\seen", "$seen"},
                                                         {"\\flagged", "$flagged"},
                                                         {"\\answered", "$answered"},
                                                         {"\\draft", "$draft"}};
  std::set<std::string> out;
  for (const auto& flag : flags) {
    std::string f = lower(flag);
    if (auto it = system.find(f); it != system.end()) {
      out.insert(it->second);
    } else if (!f.empty() && f[0] != '\\') {
      // Only flags without a backslash get here; other system flags, such as \Recent, are dropped.
      // A keyword that normalize_keyword gives no value for is left out.
      if (auto k = mail::normalize_keyword(f)) out.insert(*k);
    }
  }
  return out;
}

// Both sides are lowered, since IMAP flags ignore case.
bool has_flag(const RemoteMessage& m, const char* flag) {
  return std::any_of(m.flags.begin(), m.flags.end(),
                     [&](const std::string& f) { return lower(f) == lower(flag); });
}

// Whether the account already holds a message with this Message-ID.
bool holds_message_id(mail::MailStore& store, const std::string& account_id,
                      const std::string& message_id) {
  // thread_refs narrows the search to threads that mention the ID; the EXISTS then demands an
  // email that carries it itself, so another message of the same thread does not count.
  return store.db()
      .query_one(
          "SELECT 1 FROM thread_refs r JOIN emails e ON e.thread_id = r.thread_id AND "
          "e.account_id = r.account_id WHERE r.account_id = ? AND r.msgid = ? AND EXISTS (SELECT "
          "1 FROM json_each(e.message_ids, '$.messageId') WHERE value = ?) LIMIT 1",
          account_id, message_id, message_id)
      .has_value();
}

// The local folder for a remote one: a role folder, else the same path of
// folders (made when missing).
std::string local_folder(mail::MailStore& store, const std::string& account_id,
                         const RemoteFolder& remote) {
  // Several remote folders with one role share a mailbox. When the account has no mailbox for the
  // role, the path is followed instead.
  if (auto role = role_of(remote))
    if (auto id = store.mailbox_by_role(account_id, *role)) return *id;
  std::optional<std::string> parent;
  std::string id;
  auto parts = path_of(remote);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // A leading inbox part stands for the local inbox: with '.' as delimiter, "INBOX.Work" becomes
    // "Work" below it.
    if (i == 0 && lower(parts[i]) == "inbox") {
      parent = store.mailbox_by_role(account_id, "inbox");
      id = parent.value_or("");
      continue;
    }
    // Cut before the search, so that a long name finds the folder an earlier run made from it.
    std::string name = parts[i].substr(0, 255);
    std::optional<std::string> found;
    // The list is read afresh for each part, so folders made a moment ago are found. The parent is
    // compared too, which keeps equal names on different branches apart.
    for (const auto& m : store.mailboxes(account_id))
      if (m.parent_id == parent && m.name == name) found = m.id;
    id = found ? *found : store.create_mailbox(account_id, name, parent);
    parent = id;
  }
  // Reached with no id when the name had no parts; such messages go to the inbox.
  if (id.empty()) id = *store.mailbox_by_role(account_id, "inbox");
  return id;
}

}  // namespace

std::optional<std::string> role_of(const RemoteFolder& folder) {
  // Special-use attributes come before names, so a sent folder is recognised in any language. The
  // keys are upper case, as RemoteFolder keeps its attributes.
  static const std::map<std::string, std::string> by_use{{"\\SENT", "sent"},
                                                         {"\\DRAFTS", "drafts"},
                                                         {"\\JUNK", "junk"},
                                                         {"\\TRASH", "trash"},
                                                         {"\\ARCHIVE", "archive"}};
  for (const auto& a : folder.attributes)
    if (auto it = by_use.find(a); it != by_use.end()) return it->second;
  std::string name = lower(folder.name);
  if (name == "inbox") return "inbox";
  auto parts = path_of(folder);
  std::string leaf = parts.empty() ? name : lower(parts.back());
  // Only top-level folders, or those under a provider's own folder ("[Gmail]/Sent Mail").
  if (parts.size() > 2 || (parts.size() == 2 && parts[0].front() != '[')) return std::nullopt;
  static const std::map<std::string, std::string> by_name{
      {"sent", "sent"},           {"sent mail", "sent"},
      {"sent items", "sent"},     {"sent messages", "sent"},
      {"drafts", "drafts"},       {"draft", "drafts"},
      {"junk", "junk"},           {"spam", "junk"},
      {"junk e-mail", "junk"},    {"junk email", "junk"},
      {"bulk mail", "junk"},      {"trash", "trash"},
      {"deleted items", "trash"}, {"deleted messages", "trash"},
      {"bin", "trash"},           {"archive", "archive"},
      {"archives", "archive"}};
  if (auto it = by_name.find(leaf); it != by_name.end()) return it->second;
  return std::nullopt;
}

// Folders that cannot be opened (\NOSELECT, \NONEXISTENT) are left out here as well. The names
// serve servers that send no such attributes.
bool is_view_folder(const RemoteFolder& folder) {
  for (const char* a : {"\\ALL", "\\FLAGGED", "\\NOSELECT", "\\NONEXISTENT"})
    if (folder.attributes.count(a)) return true;
  std::string name = lower(folder.name);
  return name == "[gmail]/all mail" || name == "[gmail]/starred" || name == "[gmail]/important";
}

ImportCounts import_account(mail::MailStore& store, const std::string& account_id,
                            ImapClient& client, std::int64_t now,
                            const std::function<void(const ImportCounts&)>& progress) {
  ImportCounts counts;
  struct Work {
    RemoteFolder folder;
    std::vector<RemoteMessage> messages;
  };
  std::vector<Work> work;
  for (auto& folder : client.folders()) {
    if (is_view_folder(folder)) continue;
    auto messages = client.messages(folder.name);
    // Messages marked \Deleted are only waiting to be expunged. They go before the count: 10
    // messages with 2 marked add 8 to the total.
    messages.erase(std::remove_if(messages.begin(), messages.end(),
                                  [](const RemoteMessage& m) { return has_flag(m, "\\Deleted"); }),
                   messages.end());
    counts.total += static_cast<std::int64_t>(messages.size());
    work.push_back({std::move(folder), std::move(messages)});
  }
  // The inbox first, as users look there first.
  std::stable_sort(work.begin(), work.end(), [](const Work& a, const Work& b) {
    // True only for an inbox against another folder; all other pairs tie, and the stable sort
    // leaves them in the server's order.
    return role_of(a.folder) == "inbox" && role_of(b.folder) != "inbox";
  });
  progress(counts);
  std::int64_t unannounced = 0;
  // Does nothing when no message was stored since the last notice, so it can be called at any
  // exit.
  auto announce = [&] {
    if (unannounced > 0) store.changed(account_id, {"Email", "Mailbox", "Thread"});
    unannounced = 0;
  };
  try {
    for (const auto& w : work) {
      counts.folder = w.folder.name;
      std::string mailbox = store.db().transaction([&] {
        if (client.cancelled()) throw ImapError("The import was cancelled.", true);
        return local_folder(store, account_id, w.folder);
      });
      for (const auto& m : w.messages) {
        // Taken from the listing, before a fetch can set the flag on the server.
        bool was_unseen = !has_flag(m, "\\Seen");
        // Judged by the listed size, without a fetch. Exactly 52,428,800 bytes still passes.
        if (m.size > kMaxImportedMessageBytes) {
          ++counts.too_large;
        } else {
          // The header alone settles whether the message is known, which spares fetching the body.
          // Without a Message-ID it cannot be matched and is copied. A message found in two remote
          // folders is stored for the first and skipped for the second.
          auto parsed = mime::parse_message(client.header(w.folder.name, m.uid));
          bool known = !parsed.message_id.empty() &&
                       holds_message_id(store, account_id, parsed.message_id.front());
          if (known) {
            ++counts.skipped;
          } else {
            std::string raw = client.message(w.folder.name, m.uid);
            mail::NewEmail email;
            email.raw = std::move(raw);
            email.mailbox_ids = {mailbox};
            email.keywords = keywords_of(m.flags);
            // An unreadable date falls back to the time passed in for the whole run.
            email.received_at = parse_internal_date(m.internal_date).value_or(now);
            // Checked under the database's lock: once the user's deletion has
            // cancelled the import, nothing more lands in the removed account.
            store.db().transaction([&] {
              if (client.cancelled()) throw ImapError("The import was cancelled.", true);
              store.add_email(account_id, email);
            });
            ++counts.imported;
            // With 60 messages imported, notices follow the 25th and the 50th, and the closing
            // call covers the last 10.
            if (++unannounced >= kNotifyEvery) announce();
          }
          // Reading a message marks it read on its server; put that back.
          if (was_unseen) client.mark_unseen(w.folder.name, m.uid);
        }
        // Each path above raised one other counter, so done equals imported, skipped and too_large
        // together at every report.
        ++counts.done;
        progress(counts);
      }
    }
  } catch (...) {
    // Messages stored before the failure stay, so their notice is still sent before the error goes
    // on to the caller.
    announce();
    throw;
  }
  announce();
  return counts;
}

}  // namespace workspace::imports
