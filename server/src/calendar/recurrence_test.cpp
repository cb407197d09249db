// Expansion of repeating events: a table of rules, zones and ranges.
#include "calendar/recurrence.h"

#include <gtest/gtest.h>

#include <array>

#include "calendar/event.h"

namespace workspace::calendar {
namespace {

// Turns a table instant into UTC milliseconds. Unreadable text fails the running test and yields
// 0, so the remaining rows still run, with 1970-01-01 in place of the bad value.
std::int64_t at(const char* text) {
  auto value = parse_instant(text);
  EXPECT_TRUE(value) << text;
  return value.value_or(0);
}

// One row of the table: a series, the range asked for and the complete answer, so a missing, extra
// or misplaced occurrence fails. All instants are UTC, which is how a clock change becomes
// visible: 09:00 in Paris is 08:00Z before 31 March 2024 and 07:00Z from that day on.
struct Case {
  const char* what;
  const char* starts_at;
  // The first occurrence's start and end set the length of the timed ones that follow, so 13:00Z
  // to 13:30Z gives 30 minutes every week, on either side of a clock change.
  const char* ends_at;
  // When set, the span follows local midnights and not a fixed length: after a 24-hour first day
  // on 24 March, the occurrence of 31 March in Paris runs from 23:00Z to 22:00Z, 23 hours.
  bool all_day;
  const char* recurrence;
  const char* time_zone;
  // The range includes `from` and excludes `to`. An event from 22:00 to 02:00 is listed for the
  // day it runs into, but one that ends exactly at `from` shares no time with the range and is
  // not.
  const char* from;
  const char* to;
  // Order counts, because the lists are compared element by element. An empty list is a real
  // expectation: nothing may be found.
  std::vector<std::pair<const char*, const char*>> expected;  // start, end
  // Occurrences moved: recurrence id, own start, own end.
  std::vector<std::array<const char*, 3>> moved = {};
};

// The rows cover what shifts, drops or adds dates. BYMONTHDAY=31 with COUNT=3 gives 31 January,
// March and May: the short months are skipped and do not use up the count. An excluded date does
// use it up, so COUNT=4 from 1 January without the 2nd leaves three occurrences. An extra date
// that falls on a rule's date, like 8 January at 10:00Z, is listed once.
TEST(Recurrence, ExpandsRulesInTheEventsWallClock) {
  // The rows starting in 1896, 1900, 2000 and 2021 ask for a range far from the series' start, so
  // they catch an expansion that begins near the range and loses the rule's rhythm. Every fifth
  // month from January 2000 must hit April 2026: that is 315 months later, exactly 63 steps of
  // five. Starting from a wrong month would give a date that looks plausible but is off.
  const std::vector<Case> cases = {
      {"weekly 09:00 in Paris keeps 09:00 across the spring change",
       "2024-03-18T08:00:00.000Z",
       "2024-03-18T09:00:00.000Z",
       false,
       "FREQ=WEEKLY;COUNT=4",
       "Europe/Paris",
       "2024-03-01T00:00:00.000Z",
       "2024-05-01T00:00:00.000Z",
       {{"2024-03-18T08:00:00.000Z", "2024-03-18T09:00:00.000Z"},
        {"2024-03-25T08:00:00.000Z", "2024-03-25T09:00:00.000Z"},
        {"2024-04-01T07:00:00.000Z", "2024-04-01T08:00:00.000Z"},
        {"2024-04-08T07:00:00.000Z", "2024-04-08T08:00:00.000Z"}}},
      {"the same rule without a zone follows UTC",
       "2024-03-18T08:00:00.000Z",
       "2024-03-18T09:00:00.000Z",
       false,
       "FREQ=WEEKLY;COUNT=4",
       "",
       "2024-03-01T00:00:00.000Z",
       "2024-05-01T00:00:00.000Z",
       {{"2024-03-18T08:00:00.000Z", "2024-03-18T09:00:00.000Z"},
        {"2024-03-25T08:00:00.000Z", "2024-03-25T09:00:00.000Z"},
        {"2024-04-01T08:00:00.000Z", "2024-04-01T09:00:00.000Z"},
        {"2024-04-08T08:00:00.000Z", "2024-04-08T09:00:00.000Z"}}},
      {"weekly 09:00 in New York across the autumn change",
       "2024-10-28T13:00:00.000Z",
       "2024-10-28T13:30:00.000Z",
       false,
       "FREQ=WEEKLY;COUNT=3",
       "America/New_York",
       "2024-10-01T00:00:00.000Z",
       "2024-12-01T00:00:00.000Z",
       {{"2024-10-28T13:00:00.000Z", "2024-10-28T13:30:00.000Z"},
        {"2024-11-04T14:00:00.000Z", "2024-11-04T14:30:00.000Z"},
        {"2024-11-11T14:00:00.000Z", "2024-11-11T14:30:00.000Z"}}},
      {"UNTIL ends the series",
       "2024-01-01T10:00:00.000Z",
       "2024-01-01T11:00:00.000Z",
       false,
       "FREQ=DAILY;UNTIL=20240103T100000Z",
       "",
       "2024-01-01T00:00:00.000Z",
       "2024-02-01T00:00:00.000Z",
       {{"2024-01-01T10:00:00.000Z", "2024-01-01T11:00:00.000Z"},
        {"2024-01-02T10:00:00.000Z", "2024-01-02T11:00:00.000Z"},
        {"2024-01-03T10:00:00.000Z", "2024-01-03T11:00:00.000Z"}}},
      {"INTERVAL skips days",
       "2024-01-01T10:00:00.000Z",
       "2024-01-01T11:00:00.000Z",
       false,
       "FREQ=DAILY;INTERVAL=3;COUNT=3",
       "",
       "2024-01-01T00:00:00.000Z",
       "2024-02-01T00:00:00.000Z",
       {{"2024-01-01T10:00:00.000Z", "2024-01-01T11:00:00.000Z"},
        {"2024-01-04T10:00:00.000Z", "2024-01-04T11:00:00.000Z"},
        {"2024-01-07T10:00:00.000Z", "2024-01-07T11:00:00.000Z"}}},
      {"BYDAY gives several days a week",
       "2024-01-01T09:00:00.000Z",
       "2024-01-01T10:00:00.000Z",
       false,
       "FREQ=WEEKLY;BYDAY=MO,WE;COUNT=4",
       "",
       "2024-01-01T00:00:00.000Z",
       "2024-02-01T00:00:00.000Z",
       {{"2024-01-01T09:00:00.000Z", "2024-01-01T10:00:00.000Z"},
        {"2024-01-03T09:00:00.000Z", "2024-01-03T10:00:00.000Z"},
        {"2024-01-08T09:00:00.000Z", "2024-01-08T10:00:00.000Z"},
        {"2024-01-10T09:00:00.000Z", "2024-01-10T10:00:00.000Z"}}},
      {"BYMONTHDAY=31 skips the short months",
       "2024-01-31T12:00:00.000Z",
       "2024-01-31T13:00:00.000Z",
       false,
       "FREQ=MONTHLY;BYMONTHDAY=31;COUNT=3",
       "",
       "2024-01-01T00:00:00.000Z",
       "2024-12-01T00:00:00.000Z",
       {{"2024-01-31T12:00:00.000Z", "2024-01-31T13:00:00.000Z"},
        {"2024-03-31T12:00:00.000Z", "2024-03-31T13:00:00.000Z"},
        {"2024-05-31T12:00:00.000Z", "2024-05-31T13:00:00.000Z"}}},
      {"an exception in UTC is left out",
       "2024-01-01T10:00:00.000Z",
       "2024-01-01T11:00:00.000Z",
       false,
       "RRULE:FREQ=DAILY;COUNT=4\nEXDATE:20240102T100000Z",
       "",
       "2024-01-01T00:00:00.000Z",
       "2024-02-01T00:00:00.000Z",
       {{"2024-01-01T10:00:00.000Z", "2024-01-01T11:00:00.000Z"},
        {"2024-01-03T10:00:00.000Z", "2024-01-03T11:00:00.000Z"},
        {"2024-01-04T10:00:00.000Z", "2024-01-04T11:00:00.000Z"}}},
      {"an exception in the event's zone is left out",
       "2024-03-18T08:00:00.000Z",
       "2024-03-18T09:00:00.000Z",
       false,
       "RRULE:FREQ=WEEKLY;COUNT=3\nEXDATE;TZID=Europe/Paris:20240325T090000",
       "Europe/Paris",
       "2024-03-01T00:00:00.000Z",
       "2024-05-01T00:00:00.000Z",
       {{"2024-03-18T08:00:00.000Z", "2024-03-18T09:00:00.000Z"},
        {"2024-04-01T07:00:00.000Z", "2024-04-01T08:00:00.000Z"}}},
      {"all-day in Paris spans local midnight to midnight on the 23-hour day",
       "2024-03-23T23:00:00.000Z",
       "2024-03-24T23:00:00.000Z",
       true,
       "FREQ=WEEKLY;COUNT=2",
       "Europe/Paris",
       "2024-03-01T00:00:00.000Z",
       "2024-05-01T00:00:00.000Z",
       {{"2024-03-23T23:00:00.000Z", "2024-03-24T23:00:00.000Z"},
        {"2024-03-30T23:00:00.000Z", "2024-03-31T22:00:00.000Z"}}},
      {"only occurrences overlapping the range are listed",
       "2024-01-01T10:00:00.000Z",
       "2024-01-01T11:00:00.000Z",
       false,
       "FREQ=DAILY",
       "",
       "2024-06-10T00:00:00.000Z",
       "2024-06-12T00:00:00.000Z",
       {{"2024-06-10T10:00:00.000Z", "2024-06-10T11:00:00.000Z"},
        {"2024-06-11T10:00:00.000Z", "2024-06-11T11:00:00.000Z"}}},
      {"a night event begun before the range is listed",
       "2024-06-09T22:00:00.000Z",
       "2024-06-10T02:00:00.000Z",
       false,
       "",
       "",
       "2024-06-10T00:00:00.000Z",
       "2024-06-11T00:00:00.000Z",
       {{"2024-06-09T22:00:00.000Z", "2024-06-10T02:00:00.000Z"}}},
      {"an event ending where the range starts is not listed",
       "2024-06-09T22:00:00.000Z",
       "2024-06-10T00:00:00.000Z",
       false,
       "",
       "",
       "2024-06-10T00:00:00.000Z",
       "2024-06-11T00:00:00.000Z",
       {}},
      {"yearly from 29 February waits for the next leap year",
       "2024-02-29T09:00:00.000Z",
       "2024-02-29T10:00:00.000Z",
       false,
       "FREQ=YEARLY;COUNT=2",
       "",
       "2024-01-01T00:00:00.000Z",
       "2029-01-01T00:00:00.000Z",
       {{"2024-02-29T09:00:00.000Z", "2024-02-29T10:00:00.000Z"},
        {"2028-02-29T09:00:00.000Z", "2028-02-29T10:00:00.000Z"}}},
      {"extra dates join the rule's, in order, once each",
       "2024-01-01T10:00:00.000Z",
       "2024-01-01T11:00:00.000Z",
       false,
       "RRULE:FREQ=WEEKLY;COUNT=2\nRDATE:20240103T150000Z\nRDATE:20240108T100000Z",
       "",
       "2024-01-01T00:00:00.000Z",
       "2024-02-01T00:00:00.000Z",
       {{"2024-01-01T10:00:00.000Z", "2024-01-01T11:00:00.000Z"},
        {"2024-01-03T15:00:00.000Z", "2024-01-03T16:00:00.000Z"},
        {"2024-01-08T10:00:00.000Z", "2024-01-08T11:00:00.000Z"}}},
      {"extra dates alone, one in the zone's own time, one excluded",
       "2024-03-18T08:00:00.000Z",
       "2024-03-18T09:00:00.000Z",
       false,
       "RDATE;TZID=Europe/Paris:20240401T090000\nRDATE:20240408T070000Z\n"
       "EXDATE:20240408T070000Z",
       "Europe/Paris",
       "2024-03-01T00:00:00.000Z",
       "2024-05-01T00:00:00.000Z",
       {{"2024-03-18T08:00:00.000Z", "2024-03-18T09:00:00.000Z"},
        {"2024-04-01T07:00:00.000Z", "2024-04-01T08:00:00.000Z"}}},
      {"an all-day extra date given as a date",
       "2024-06-09T22:00:00.000Z",
       "2024-06-10T22:00:00.000Z",
       true,
       "RRULE:FREQ=YEARLY\nRDATE;VALUE=DATE:20240704",
       "Europe/Paris",
       "2024-06-01T00:00:00.000Z",
       "2024-08-01T00:00:00.000Z",
       {{"2024-06-09T22:00:00.000Z", "2024-06-10T22:00:00.000Z"},
        {"2024-07-03T22:00:00.000Z", "2024-07-04T22:00:00.000Z"}}},
      {"a moved occurrence shows at its own time, not the rule's",
       "2024-09-02T07:00:00.000Z",
       "2024-09-02T07:30:00.000Z",
       false,
       "FREQ=WEEKLY;COUNT=3",
       "Europe/Paris",
       "2024-09-01T00:00:00.000Z",
       "2024-10-01T00:00:00.000Z",
       {{"2024-09-02T07:00:00.000Z", "2024-09-02T07:30:00.000Z"},
        {"2024-09-10T12:00:00.000Z", "2024-09-10T13:00:00.000Z"},
        {"2024-09-16T07:00:00.000Z", "2024-09-16T07:30:00.000Z"}},
       {{{"2024-09-09T07:00:00.000Z", "2024-09-10T12:00:00.000Z", "2024-09-10T13:00:00.000Z"}}}},
      {"an occurrence moved into the range from outside it is listed",
       "2024-09-02T07:00:00.000Z",
       "2024-09-02T07:30:00.000Z",
       false,
       "FREQ=WEEKLY;COUNT=3",
       "",
       "2024-09-01T00:00:00.000Z",
       "2024-09-08T00:00:00.000Z",
       {{"2024-09-02T07:00:00.000Z", "2024-09-02T07:30:00.000Z"},
        {"2024-09-05T07:00:00.000Z", "2024-09-05T07:30:00.000Z"}},
       {{{"2024-09-16T07:00:00.000Z", "2024-09-05T07:00:00.000Z", "2024-09-05T07:30:00.000Z"}}}},
      {"a monthly rule from 1900 on the 31st still lands on the 31st",
       "1900-01-31T09:00:00.000Z",
       "1900-01-31T10:00:00.000Z",
       false,
       "FREQ=MONTHLY",
       "",
       "2026-02-01T00:00:00.000Z",
       "2026-04-01T00:00:00.000Z",
       {{"2026-03-31T09:00:00.000Z", "2026-03-31T10:00:00.000Z"}}},
      {"every fifth month since 2000 keeps its rhythm",
       "2000-01-15T09:00:00.000Z",
       "2000-01-15T10:00:00.000Z",
       false,
       "FREQ=MONTHLY;INTERVAL=5",
       "",
       "2026-02-01T00:00:00.000Z",
       "2026-05-01T00:00:00.000Z",
       {{"2026-04-15T09:00:00.000Z", "2026-04-15T10:00:00.000Z"}}},
      {"29 February since 1896 skips 1900 and 2100",
       "1896-02-29T09:00:00.000Z",
       "1896-02-29T10:00:00.000Z",
       false,
       "FREQ=YEARLY",
       "",
       "2096-01-01T00:00:00.000Z",
       "2097-01-01T00:00:00.000Z",
       {{"2096-02-29T09:00:00.000Z", "2096-02-29T10:00:00.000Z"}}},
      {"every 30 minutes since 2021, on the Paris clock",
       "2021-01-04T08:00:00.000Z",
       "2021-01-04T08:10:00.000Z",
       false,
       "FREQ=MINUTELY;INTERVAL=30",
       "Europe/Paris",
       "2026-07-01T10:00:00.000Z",
       "2026-07-01T11:00:00.000Z",
       {{"2026-07-01T10:00:00.000Z", "2026-07-01T10:10:00.000Z"},
        {"2026-07-01T10:30:00.000Z", "2026-07-01T10:40:00.000Z"}}},
      {"a moved occurrence whose date was excluded stays away",
       "2024-09-02T07:00:00.000Z",
       "2024-09-02T07:30:00.000Z",
       false,
       "RRULE:FREQ=WEEKLY;COUNT=3\nEXDATE:20240909T070000Z",
       "",
       "2024-09-01T00:00:00.000Z",
       "2024-10-01T00:00:00.000Z",
       {{"2024-09-02T07:00:00.000Z", "2024-09-02T07:30:00.000Z"},
        {"2024-09-16T07:00:00.000Z", "2024-09-16T07:30:00.000Z"}},
       {{{"2024-09-09T07:00:00.000Z", "2024-09-10T12:00:00.000Z", "2024-09-10T13:00:00.000Z"}}}},
  };
  for (const Case& c : cases) {
    // The braces fill the members of Series in declaration order, so reordering that struct breaks
    // this line. The changes keep their empty default and are added below.
    Series series{at(c.starts_at), at(c.ends_at), c.all_day, c.recurrence, c.time_zone};
    // The rule's start comes first because it ties the change to the date it replaces. With 9
    // September 07:00Z moved to 10 September 12:00Z, the 9th must vanish and the 10th appear. The
    // id may lie outside the range: 16 September moved to the 5th is expected in a range that ends
    // on the 8th.
    for (const auto& [id, start, end] : c.moved)
      series.changes.push_back({at(id), at(start), at(end)});
    // The cap is far above the four occurrences of the longest rows, so an expansion that returns
    // too many fails the comparison instead of being cut to fit.
    auto got = occurrences(series, at(c.from), at(c.to), 1000);
    // Times are compared as text so that a failure prints readable dates. The table must therefore
    // use the exact form format_instant writes, with three digits of milliseconds; "10:00:00Z"
    // would parse but never match here.
    std::vector<std::pair<std::string, std::string>> listed;
    for (const auto& o : got)
      listed.emplace_back(format_instant(o.starts_at), format_instant(o.ends_at));
    // The expected pairs are copied into strings because comparing the table's char pointers would
    // compare addresses, not text.
    std::vector<std::pair<std::string, std::string>> expected;
    for (const auto& [s, e] : c.expected) expected.emplace_back(s, e);
    // EXPECT and not ASSERT, so one wrong row does not hide the ones after it; the label tells
    // which row failed.
    EXPECT_EQ(listed, expected) << c.what;
  }
}

// True marks text that must be accepted. An RDATE alone is enough, since it gives a date to repeat
// on, while an EXDATE alone only takes dates away and is refused. "COUNT=3" fails because a rule
// cannot do without FREQ.
TEST(Recurrence, RefusesWhatIsNotARule) {
  // A valid first line does not excuse the next ones: a second RRULE, a date that cannot be read
  // or another property such as SUMMARY each spoils the whole text.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"FREQ=WEEKLY", true},
      {"FREQ=MONTHLY;BYDAY=2TU;COUNT=5", true},
      {"RRULE:FREQ=DAILY\nEXDATE:20240102T100000Z", true},
      {"FREQ=SOMETIMES", false},
      {"every week", false},
      {"COUNT=3", false},
      {"RRULE:FREQ=DAILY\nRRULE:FREQ=WEEKLY", false},
      {"RRULE:FREQ=DAILY\nEXDATE:yesterday", false},
      {"RRULE:FREQ=DAILY\nSUMMARY:Injected", false},
      {"RDATE:20240102T100000Z", true},
      {"RRULE:FREQ=DAILY\nRDATE:soon", false},
      {"EXDATE:20240102T100000Z", false},
  };
  // recurrence_fault returns the reason for a refusal, so an empty result means accepted, hence
  // the negation. It sees only the text; checks that depend on the series' start belong to
  // series_fault.
  for (const auto& [text, ok] : cases) EXPECT_EQ(!recurrence_fault(text), ok) << text;
}

// Covers parse_instant, which also reads the occurrence start in request paths, where
// named_occurrence answers 404 to text it refuses. Impossible values are refused and not carried
// over: 30 February does not become 1 March, nor 24:00 the next day. An offset such as +02:00 is
// refused too, not converted.
TEST(Recurrence, InstantsAreReadStrictly) {
  // The fraction is read as a decimal part of a second, so ".5" adds 500 milliseconds and gives
  // 1724709600500, not 5 more than the whole second.
  const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
      {"1970-01-01T00:00:00.000Z", 0},
      {"2024-08-26T22:00:00.000Z", 1724709600000},
      {"2024-08-26T22:00:00Z", 1724709600000},
      {"2024-08-26T22:00:00.5Z", 1724709600500},
      {"2024-02-30T10:00:00.000Z", std::nullopt},
      {"2024-08-26T24:00:00.000Z", std::nullopt},
      {"2024-08-26 22:00:00", std::nullopt},
      {"2024-08-26T22:00:00.000+02:00", std::nullopt},
      {"tomorrow", std::nullopt},
  };
  // The comparison is between optionals, so the epoch row proves that 0 is a proper value,
  // distinct from a refusal.
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_instant(text), expected) << text;
  // Writing always gives three digits here, so ".5" comes back as ".500": the instant survives the
  // round trip, the spelling need not.
  EXPECT_EQ(format_instant(1724709600500), "2024-08-26T22:00:00.500Z");
}

// Adding the same exception twice must leave the text unchanged; otherwise repeated cancellations
// would lengthen it towards the limit that remove_occurrence enforces.
TEST(Recurrence, AnExceptionIsAddedOnce) {
  std::int64_t monday = at("2024-09-09T07:00:00.000Z");
  // A bare rule gains its "RRULE:" prefix, because an EXDATE line can only follow it among content
  // lines. The timed exception is written in UTC, so 09:00 in Paris appears as 070000Z.
  std::string once = with_exception("FREQ=WEEKLY", monday, false, "Europe/Paris");
  EXPECT_EQ(once, "RRULE:FREQ=WEEKLY\nEXDATE:20240909T070000Z");
  EXPECT_EQ(with_exception(once, monday, false, "Europe/Paris"), once);
  // An all-day exception is a local date: 22:00Z on 3 July is midnight at the start of 4 July in
  // Paris, two hours ahead, so the line must say 0704. Taking the UTC date would exclude the wrong
  // day.
  EXPECT_EQ(with_exception("FREQ=DAILY", at("2024-07-03T22:00:00.000Z"), true, "Europe/Paris"),
            "RRULE:FREQ=DAILY\nEXDATE;VALUE=DATE:20240704");
  // The series starts a week earlier, so the removed Monday is its second occurrence and the rule
  // alone would list it.
  Series series{at("2024-09-02T07:00:00.000Z"), at("2024-09-02T07:30:00.000Z"), false, once,
                "Europe/Paris"};
  // One millisecond at the removed start is enough: the neighbours are a week away and last 30
  // minutes, so only the excluded occurrence could overlap it. named_occurrence asks for the same
  // range, which is why a removed occurrence can no longer be named.
  EXPECT_EQ(occurrences(series, monday, monday + 1, 10).size(), 0u);
}

}  // namespace
}  // namespace workspace::calendar
