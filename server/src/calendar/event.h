#pragma once

// The calendar event record and its JSON form.
//
// Instants are kept as UTC milliseconds; on the wire they are RFC 3339 UTC
// strings with milliseconds ("2024-08-26T22:00:00.000Z"). `time_zone` (an
// IANA name) is the zone whose wall clock a repeating event follows; empty
// means UTC.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "http/json.h"

namespace workspace::calendar {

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
  std::string organizer;   // empty: the owner organises it
  std::int64_t sequence = 0;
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

// The record as the list and get endpoints answer it; `starts_at`/`ends_at`
// of an occurrence may be given in place of the series' own.
Json event_to_json(const CalendarEvent& event);

// Whether the text is one plain e-mail address (no display name, no
// whitespace or control characters).
bool is_plain_address(const std::string& text);

}  // namespace workspace::calendar
