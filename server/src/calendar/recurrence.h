#pragma once

// Repetition of calendar events, expanded by libical.
//
// `recurrence` holds either a bare RFC 5545 rule ("FREQ=WEEKLY;BYDAY=MO,WE")
// or content lines: one "RRULE:" line and any number of "EXDATE" lines
// (exceptions), as imported events carry them. A repeating event follows the
// wall clock of its time zone (UTC when it has none), so a weekly 09:00
// meeting in Paris stays at 09:00 across a change of daylight-saving time.
// All-day occurrences span local midnight to local midnight in that zone.

#include <libical/ical.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace workspace::calendar {

struct Occurrence {
  std::int64_t starts_at;  // UTC milliseconds
  std::int64_t ends_at;
};

// What a series needs for its expansion.
struct Series {
  std::int64_t starts_at = 0;
  std::int64_t ends_at = 0;
  bool all_day = false;
  std::string recurrence;  // empty: one occurrence
  std::string time_zone;   // empty: UTC
};

// The zone of an IANA name ("Europe/Paris", "UTC"); nullptr when unknown.
// The returned zone lives as long as the process.
icaltimezone* find_time_zone(const std::string& name);

// Why the text is not a usable recurrence, or nothing when it is.
std::optional<std::string> recurrence_fault(const std::string& recurrence);

// The occurrences overlapping [from, to), in order, at most `max_count`.
// A zero-length occurrence overlaps when it starts inside the range.
std::vector<Occurrence> occurrences(const Series& series, std::int64_t from, std::int64_t to,
                                    std::size_t max_count);

// The rule part alone ("FREQ=..."), and the exception lines, of a recurrence.
struct RecurrenceParts {
  std::string rule;
  std::vector<std::string> exception_lines;  // whole "EXDATE...:..." lines
};
std::optional<RecurrenceParts> split_recurrence(const std::string& recurrence);

}  // namespace workspace::calendar
