// Fuzzes repetition rules: the check every stored rule passes, then the
// expansion of an accepted rule over a year, which must stay within its
// bound of time whatever the rule.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "calendar/calendar_limits.h"
#include "calendar/recurrence.h"

using namespace workspace::calendar;

namespace {

// Generous against the limits: sanitizers slow the calendar library down
// several times.
constexpr auto kCheckBound = std::chrono::milliseconds(20 * limits::kMaxRuleCheckMillis);
constexpr auto kListBound = std::chrono::milliseconds(5 * limits::kMaxExpansionMillis);

void require_within(std::chrono::steady_clock::time_point began, std::chrono::milliseconds bound,
                    const char* what, const std::string& rule) {
  auto spent = std::chrono::steady_clock::now() - began;
  if (spent > bound) {
    std::fprintf(stderr, "%s took %lld ms: %s\n", what,
                 static_cast<long long>(
                     std::chrono::duration_cast<std::chrono::milliseconds>(spent).count()),
                 rule.c_str());
    std::abort();
  }
}

}  // namespace

// The calendar library works out a zone's changes up to the latest year it
// was asked about, once per process: done here for the latest year an event
// may have, so that the bounds below time the rules alone.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (const char* name : {"Europe/Paris", "America/New_York", "Australia/Lord_Howe"}) {
    icaltimetype last = icaltime_from_string("99991231T120000");
    (void)icaltime_as_timet_with_zone(last, find_time_zone(name));
  }
  return 0;
}

// The input: one byte choosing the zone and the kind of day, eight bytes of
// start, eight bytes of range start, then the recurrence text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 17 || size - 17 > limits::kMaxRecurrenceLength) return 0;
  static const char* const zones[] = {"", "Europe/Paris", "America/New_York",
                                      "Australia/Lord_Howe"};
  bool all_day = (data[0] & 0x80) != 0;
  std::string zone = zones[data[0] & 3];
  std::int64_t start_raw = 0;
  std::int64_t from_raw = 0;
  std::memcpy(&start_raw, data + 1, 8);
  std::memcpy(&from_raw, data + 9, 8);
  // Starts between 1900 and 2200, ranges up to 400 years later.
  constexpr std::int64_t k1900 = -2'208'988'800'000;
  constexpr std::int64_t kSpan = 300LL * 365 * 86'400'000;
  std::int64_t starts_at = k1900 + static_cast<std::int64_t>(static_cast<std::uint64_t>(start_raw) %
                                                             static_cast<std::uint64_t>(kSpan));
  std::int64_t from = starts_at + static_cast<std::int64_t>(static_cast<std::uint64_t>(from_raw) %
                                                            static_cast<std::uint64_t>(kSpan));
  std::string rule(reinterpret_cast<const char*>(data + 17), size - 17);
  Series series{starts_at, starts_at + 3'600'000, all_day, rule, zone};
  if (all_day) series.ends_at = starts_at + 86'400'000;

  auto began = std::chrono::steady_clock::now();
  auto fault = series_fault(series);
  require_within(began, kCheckBound, "the check", rule);
  if (fault) return 0;
  began = std::chrono::steady_clock::now();
  (void)occurrences(series, from, from + 365LL * 86'400'000, limits::kMaxOccurrencesListed);
  require_within(began, kListBound, "a year's list", rule);
  return 0;
}
