#pragma once

// Repetition of calendar events, expanded by libical.
//
// `recurrence` holds either a bare RFC 5545 rule ("FREQ=WEEKLY;BYDAY=MO,WE")
// or content lines: at most one "RRULE:" line, any number of "RDATE" lines
// (extra dates) and "EXDATE" lines (exceptions), as imported events carry
// them; a series needs a rule or an extra date. A repeating event follows the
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
  // The start the series' rule gives this occurrence (its RECURRENCE-ID),
  // which differs from `starts_at` when the occurrence was moved.
  std::int64_t recurrence_id = 0;
  // The index of the series' change that made it, or -1.
  int changed = -1;
};

// One occurrence given its own start and end (a RECURRENCE-ID override).
struct MovedOccurrence {
  std::int64_t recurrence_id;  // the start the rule gives it
  std::int64_t starts_at;
  std::int64_t ends_at;
};

// What a series needs for its expansion.
struct Series {
  std::int64_t starts_at = 0;
  std::int64_t ends_at = 0;
  bool all_day = false;
  std::string recurrence;  // empty: one occurrence
  std::string time_zone;   // empty: UTC
  std::vector<MovedOccurrence> changes = {};
};

// The zone of an IANA name ("Europe/Paris", "UTC"); nullptr when unknown.
// The returned zone lives as long as the process.
icaltimezone* find_time_zone(const std::string& name);

// Why the text is not a usable recurrence, or nothing when it is. Besides
// what is not a rule, refuses rules whose frequency is finer than their
// limits need (every minute, but only at 9 o'clock), whose limits name no
// date (30 February) and counts above a limit, all without expanding them.
std::optional<std::string> recurrence_fault(const std::string& recurrence);

// Like recurrence_fault, and also refuses a rule that gives no date from the
// series' start on, or whose first dates take the calendar library too long
// to find. Every repetition that is stored passes this check.
std::optional<std::string> series_fault(const Series& series);

// The occurrences overlapping [from, to), in order, at most `max_count`.
// The expansion starts shortly before `from` where the rule allows it, and
// stops after a bounded number of candidate dates or amount of time. A
// stored repetition that is no longer accepted shows its first occurrence.
// A zero-length occurrence overlaps when it starts inside the range. A
// changed occurrence is listed at its own time, not at the rule's.
std::vector<Occurrence> occurrences(const Series& series, std::int64_t from, std::int64_t to,
                                    std::size_t max_count);

// The rule part alone ("FREQ=...", empty when the series has only extra
// dates), and the date lines, of a recurrence.
struct RecurrenceParts {
  std::string rule;
  std::vector<std::string> exception_lines;  // whole "EXDATE...:..." and "RDATE...:..." lines
};
std::optional<RecurrenceParts> split_recurrence(const std::string& recurrence);

// The recurrence with one more exception: the occurrence the rule starts at
// `recurrence_id` (UTC milliseconds) no longer happens.
std::string with_exception(const std::string& recurrence, std::int64_t recurrence_id, bool all_day,
                           const std::string& time_zone);

}  // namespace workspace::calendar
