// Fuzzes the reading of received iCalendar texts (invitations by mail and
// .ics files added to the calendar), then writes every event read back as
// an invitation and lists its occurrences over a year, as the server does
// with what it keeps.
#include <cstddef>
#include <cstdint>
#include <string>

#include "calendar/calendar_limits.h"
#include "calendar/itip.h"
#include "calendar/recurrence.h"

using namespace workspace::calendar;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > limits::kMaxCalendarTextLength) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  ReceivedCalendar calendar;
  try {
    calendar = read_calendar(text, "Europe/Paris");
  } catch (const InvalidEvent&) {
    return 0;
  }
  for (const CalendarEvent& e : calendar.events) {
    (void)itip_text(e, ItipMethod::request, "alice@corp.test", 1'700'000'000);
    Series series{e.starts_at, e.ends_at, e.all_day, e.recurrence, e.time_zone};
    for (const auto& c : e.changes)
      series.changes.push_back({c.recurrence_id, c.starts_at, c.ends_at});
    (void)occurrences(series, e.starts_at, e.starts_at + 365LL * 86'400'000,
                      limits::kMaxOccurrencesListed);
  }
  return 0;
}
