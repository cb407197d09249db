#pragma once

// Recipient suggestions: the address book and the people the user wrote to,
// the most written-to first.

#include <string>
#include <vector>

#include "contacts/contact.h"
#include "mail/mail_store.h"

namespace workspace::contacts {

// How many sent messages are read for correspondents, and how many
// suggestions are answered at most.
inline constexpr std::int64_t kSentMessagesRead = 1000;
inline constexpr std::size_t kMaxSuggestions = 2000;

struct Suggestion {
  std::optional<std::string> name;
  std::string email;
};

std::vector<Suggestion> suggestions(mail::MailStore& mail, ContactStore& contacts,
                                    const std::string& account_id);

}  // namespace workspace::contacts
