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
// Candidate dates a rule may produce before the range is reached: bounds the
// work of a daily rule that began centuries ago.
inline constexpr std::size_t kMaxOccurrencesScanned = 200'000;
// Latest instant accepted: the last millisecond of the year 9999.
inline constexpr std::int64_t kLatestInstantMs = 253402300799'999;
// An iCalendar attachment larger than this is not read.
inline constexpr std::size_t kMaxCalendarTextLength = 1'000'000;
// Occurrences of one series that may have their own time or texts.
inline constexpr std::size_t kMaxChangedOccurrences = 500;
// Events taken from one iCalendar text.
inline constexpr std::size_t kMaxEventsPerImport = 500;

}  // namespace workspace::calendar::limits
