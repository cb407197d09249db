/*
 * Merges the address book with the recipients of sent mail into one entry per lower-cased address,
 * then ranks the entries and cuts the list to its limit. The book is read first, so its spelling
 * of an address and its non-empty names win over those found in messages. Messages add the use
 * counts and dates that the ranking needs.
 */
#include "contacts/suggestions.h"

#include <algorithm>
#include <map>

namespace workspace::contacts {

std::vector<Suggestion> suggestions(mail::MailStore& mail, ContactStore& contacts,
                                    const std::string& account_id) {
  struct Entry {
    std::optional<std::string> name;
    std::string email;
    std::int64_t uses = 0;
    std::int64_t last = 0;  // newest use, Unix seconds
    std::size_t order = 0;  // first seen
    bool from_book = false;
  };
  std::map<std::string, Entry> by_address;  // lower-cased address
  std::size_t order = 0;
  for (const auto& [name, email] : contacts.emails(account_id)) {
    auto& e = by_address[lower_ascii(email)];
    if (e.email.empty()) {
      e.email = email;
      e.order = order++;
    }
    if (!e.name && !name.empty()) e.name = name;
    e.from_book = true;
  }
  // With no sent mailbox every entry keeps zero uses, so the answer is the address book in its own
  // order.
  if (auto sent = mail.mailbox_by_role(account_id, "sent")) {
    mail::EmailQuery q;
    q.in_mailbox = *sent;
    q.limit = kSentMessagesRead;
    for (const auto& row : mail.emails(mail.query(account_id, q).ids)) {
      for (const char* field : {"to", "cc", "bcc"}) {
        const auto& list = row.addresses.contains(field) ? row.addresses[field] : mail::Json();
        if (!list.is_array()) continue;
        for (const auto& a : list) {
          std::string email = a.value("email", "");
          if (email.empty() || email.find('@') == std::string::npos) continue;
          auto& e = by_address[lower_ascii(email)];
          if (e.email.empty()) {
            e.email = email;
            e.order = order++;
          }
          if (!e.name && a.contains("name") && a["name"].is_string() &&
              !a["name"].get<std::string>().empty())
            e.name = a["name"].get<std::string>();
          // Counts appearances, not messages: an address in both to and cc of one message gains
          // two.
          ++e.uses;
          e.last = std::max(e.last, row.received_at);
        }
      }
    }
  }
  std::vector<Entry> all;
  for (auto& [key, e] : by_address) all.push_back(std::move(e));
  // Entries with 5, 5 and 0 uses: the two fives are ordered by newest use. First-seen order
  // settles full ties, which std::sort alone would leave unspecified.
  std::sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) {
    if (a.uses != b.uses) return a.uses > b.uses;
    if (a.last != b.last) return a.last > b.last;
    return a.order < b.order;
  });
  if (all.size() > kMaxSuggestions) all.resize(kMaxSuggestions);
  std::vector<Suggestion> out;
  for (auto& e : all) out.push_back({std::move(e.name), std::move(e.email)});
  return out;
}

}  // namespace workspace::contacts
