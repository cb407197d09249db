#pragma once

// Every limit of the calendar in one place.

#include <cstddef>
#include <cstdint>

namespace workspace::calendar::limits {

inline constexpr std::size_t kMaxSummaryLength = 1'000;       // bytes
inline constexpr std::size_t kMaxLocationLength = 1'000;      // bytes
inline constexpr std::size_t kMaxDescriptionLength = 32'000;  // bytes
inline constexpr std::size_t kMaxRecurrenceLength = 4'000;    // bytes of rule and exception lines
inline constexpr std::size_t kMaxAttendees = 100;
inline constexpr std::size_t kMaxAddressLength = 254;
inline constexpr std::size_t kMaxTimeZoneLength = 64;
// A listed range may span at most this many days (the month grid asks for 42).
inline constexpr std::int64_t kMaxListRangeDays = 400;
// Occurrences a repeating event may contribute to one list answer.
inline constexpr std::size_t kMaxOccurrencesListed = 1'000;
// Candidate dates a rule may produce before the range is reached. A rule
// without COUNT starts its expansion shortly before the range, so this bounds
// rules with COUNT and monthly or yearly rules that began centuries ago.
inline constexpr std::size_t kMaxOccurrencesScanned = 200'000;
// Dates a rule with COUNT may give (longer series end with UNTIL instead).
inline constexpr int kMaxRuleCount = 10'000;
// Time one series' expansion may take in a list before it stops (a safety
// net: accepted rules take well under a millisecond a month); a rule is
// refused when finding its first dates takes longer than the second figure.
inline constexpr int kMaxExpansionMillis = 200;
inline constexpr int kMaxRuleCheckMillis = 50;
// Time the rules of one received iCalendar text may take to check in all.
inline constexpr int kMaxCalendarCheckMillis = 500;
// Latest instant accepted: the last millisecond of the year 9999.
inline constexpr std::int64_t kLatestInstantMs = 253402300799'999;
// An iCalendar attachment larger than this is not read.
inline constexpr std::size_t kMaxCalendarTextLength = 1'000'000;
// Occurrences of one series that may have their own time or texts.
inline constexpr std::size_t kMaxChangedOccurrences = 500;
// Events taken from one iCalendar text.
inline constexpr std::size_t kMaxEventsPerImport = 500;

}  // namespace workspace::calendar::limits
