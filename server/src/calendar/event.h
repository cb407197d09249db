#pragma once

// The calendar event record and its JSON form.
//
// Instants are kept as UTC milliseconds; on the wire they are RFC 3339 UTC
// strings with milliseconds ("2024-08-26T22:00:00.000Z"). `time_zone` (an
// IANA name) is the zone whose wall clock a repeating event follows; empty
// means UTC.

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/json.h"

namespace workspace::calendar {

// One occurrence of a series with its own time or texts (an iCalendar
// RECURRENCE-ID override).
struct OccurrenceChange {
  std::int64_t recurrence_id = 0;  // the start the rule gives it, UTC milliseconds
  std::int64_t starts_at = 0;
  std::int64_t ends_at = 0;
  std::string summary;
  std::string location;
  std::string description;
};

struct CalendarEvent {
  std::string id;
  std::string uid;  // iCalendar UID shared with the guests' copies
  std::string summary;
  std::int64_t starts_at = 0;  // UTC milliseconds
  std::int64_t ends_at = 0;    // exclusive
  bool all_day = false;
  std::string location;
  std::string description;
  std::vector<std::string> attendees;
  std::string recurrence;  // empty: does not repeat
  std::string time_zone;   // empty: UTC
  std::string organizer;   // empty: the owner organises it (unless `received`)
  // Kept from someone else's invitation or calendar file: the owner's own
  // copy, which never mails its guests, whoever it names as organiser.
  bool received = false;
  std::int64_t sequence = 0;
  std::vector<OccurrenceChange> changes;
  // The guests' answers: address (lower case) -> "accepted", "declined" or
  // "tentative". Kept on the organiser's copy.
  std::map<std::string, std::string> replies;
};

// Refused input; the text is the `detail` of a 400 answer.
struct InvalidEvent : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// "2024-08-26T22:00:00.000Z" (milliseconds optional, "Z" required).
std::optional<std::int64_t> parse_instant(const std::string& text);
std::string format_instant(std::int64_t utc_ms);

// Reads the body of a create or update (the whole event; `id` is ignored).
// Throws InvalidEvent naming the first fault.
CalendarEvent event_from_json(const Json& body);

// The record as the get endpoint answers it (the series, with its changed
// occurrences and the guests' answers).
Json event_to_json(const CalendarEvent& event);

// One listed occurrence of the event: its own start and end, and for a
// repeating event its `recurrenceId`; a changed occurrence shows its own
// texts.
Json occurrence_to_json(const CalendarEvent& event, std::int64_t starts_at, std::int64_t ends_at,
                        std::int64_t recurrence_id, int changed);

// Reads the body of a change to one occurrence (summary, startsAt, endsAt,
// location, description). Throws InvalidEvent naming the first fault.
OccurrenceChange occurrence_change_from_json(const Json& body);

// Whether a new version of a series keeps the old one's occurrences where
// they were (same first start, day kind, zone and repetition), so that its
// changed occurrences and the guests' answers still apply.
bool same_schedule(const CalendarEvent& a, const CalendarEvent& b);

// Whether the text is one plain e-mail address (no display name, no
// whitespace or control characters).
bool is_plain_address(const std::string& text);

}  // namespace workspace::calendar
