#pragma once

// The words of the invitation, update, answer and cancellation mails the
// calendar writes, in the sender's language (English or French): a small
// table of texts, the repetition of a series said in words from its rule's
// parts, and times on the event's own wall clock with its zone named.

#include <cstdint>
#include <string>

namespace workspace::calendar {

enum class Language { en, fr };

// "fr" (or "fr-CA"...) gives French; anything else English.
Language language_of(const std::string& code);

struct MailTexts {
  const char* invitation;  // subject prefixes
  const char* updated_invitation;
  const char* cancelled;
  const char* accepted;
  const char* declined;
  const char* no_title;
  const char* invites_you;     // "{organiser} invites you."
  const char* accepted_yours;  // "{guest} accepted your invitation."
  const char* declined_yours;
  const char* event_cancelled;
  const char* occurrence_cancelled;
  const char* when;  // labels, with their separator
  const char* repeats;
  const char* where;
};

const MailTexts& texts(Language language);

// "Every week on Monday and Wednesday, 10 times" / "Chaque semaine le lundi
// et le mercredi, 10 fois", from the rule of a recurrence (see
// recurrence.h); empty when it has no rule the calendar library can read.
std::string repetition_in_words(const std::string& recurrence, Language language,
                                const std::string& time_zone);

// "Monday 18 March 2024, 09:00 – 10:00 (Europe/Paris)"; all-day events give
// their dates alone ("Monday 18 March 2024" or "… to Tuesday 19 March
// 2024"). Times are the wall clock of `time_zone` (UTC when empty).
std::string when_in_words(std::int64_t starts_at, std::int64_t ends_at, bool all_day,
                          const std::string& time_zone, Language language);

// The {} in a text replaced by `value`.
std::string filled(const char* text, const std::string& value);

}  // namespace workspace::calendar
