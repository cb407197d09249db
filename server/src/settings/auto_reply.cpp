/*
 * Decides whether a delivered message gets an out-of-office answer and composes that answer. The
 * checks refuse one by one, and the sender that passes them all comes back normalized, to be used
 * as `to` for the reply. Nothing here remembers earlier answers: limiting them per sender is left
 * to the caller.
 */
#include "settings/auto_reply.h"

#include <algorithm>
#include <cctype>

#include "mime/build.h"

namespace workspace::settings {

namespace {

// Only the message's addresses are normalized here; `own` is compared as given, so it must already
// be in normalized form.
bool names_any(const std::vector<mime::Address>& list, const std::vector<std::string>& own) {
  return std::any_of(list.begin(), list.end(), [&](const mime::Address& a) {
    return std::find(own.begin(), own.end(), normalize_address(a.email)) != own.end();
  });
}

std::string trimmed(const std::string& text) {
  auto begin = std::find_if_not(text.begin(), text.end(),
                                [](unsigned char c) { return std::isspace(c); });
  auto end = std::find_if_not(text.rbegin(), text.rend(),
                              [](unsigned char c) { return std::isspace(c); })
                 .base();
  // For blank text `begin` is at the end and `end` at the start; the comparison avoids building a
  // string from that reversed range.
  return begin < end ? std::string(begin, end) : std::string();
}

}  // namespace

bool is_no_reply_address(const std::string& address) {
  std::string local = local_part_of(normalize_address(address));
  std::string squeezed;
  // Dropping separators lets one prefix match several spellings: no-reply, no_reply and no.reply
  // all become noreply.
  for (char c : local)
    if (c != '-' && c != '_' && c != '.') squeezed += c;
  for (const char* prefix : {"noreply", "donotreply", "mailerdaemon", "postmaster", "bounce",
                             "listserv", "majordomo", "notreply"})
    if (squeezed.rfind(prefix, 0) == 0) return true;
  // These patterns depend on the hyphen, so they test the local part before squeezing.
  return local.rfind("owner-", 0) == 0 ||
         (local.size() > 8 && local.compare(local.size() - 8, 8, "-request") == 0);
}

std::optional<std::string> auto_reply_recipient(const User& user, const std::string& mail_from,
                                                const mime::ParsedMessage& message,
                                                const std::string& filed_role) {
  std::string sender = normalize_address(mail_from);
  if (sender.empty() || is_no_reply_address(sender)) return std::nullopt;
  if (message.auto_submitted || message.is_list) return std::nullopt;
  if (filed_role == "junk" || filed_role == "trash") return std::nullopt;
  std::vector<std::string> own{user.email};
  own.insert(own.end(), user.aliases.begin(), user.aliases.end());
  if (std::find(own.begin(), own.end(), sender) != own.end()) return std::nullopt;
  // The From header can differ from the envelope sender, so both are compared with the user's own
  // addresses.
  if (names_any(message.from, own)) return std::nullopt;
  if (!names_any(message.to, own) && !names_any(message.cc, own)) return std::nullopt;
  return sender;
}

std::string build_auto_reply(const User& user, const OutOfOffice& reply,
                             const mime::ParsedMessage& original, const std::string& to,
                             std::int64_t now) {
  mime::OutgoingMessage m;
  m.from = {user.name, user.email};
  m.to = {{"", to}};
  std::string subject = trimmed(reply.subject);
  if (subject.empty()) {
    std::string theirs = trimmed(original.subject);
    subject = theirs.empty() ? "Automatic reply" : "Automatic reply: " + theirs;
  }
  m.subject = subject;
  m.text = reply.message;
  m.date = now;
  m.in_reply_to = original.message_id;
  m.references = original.references;
  for (const auto& id : original.message_id)
    if (std::find(m.references.begin(), m.references.end(), id) == m.references.end())
      m.references.push_back(id);
  // Marks the reply as automatic, so responders that honour these headers do not answer it and
  // start a loop.
  m.extra_headers = {{"Auto-Submitted", "auto-replied"}, {"X-Auto-Response-Suppress", "All"}};
  return mime::build_message(m);
}

}  // namespace workspace::settings
