#pragma once

// iCalendar text of invitations (iTIP, RFC 5546), written and read with
// libical.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "calendar/event.h"

namespace workspace::calendar {

enum class ItipMethod { request, cancel, reply, publish };

const char* method_name(ItipMethod method);

// An answer of one guest to an invitation.
struct ItipReply {
  std::string attendee;
  bool accepted = false;
};

// A VCALENDAR with a VEVENT for the event, and one more for each of its
// changed occurrences. `organizer` is the address the invitation comes from.
// For a reply, the VEVENT names only the answering guest with their
// participation status. With `occurrence` (a RECURRENCE-ID, UTC
// milliseconds) the text speaks of that one occurrence alone.
std::string itip_text(const CalendarEvent& event, ItipMethod method, const std::string& organizer,
                      std::int64_t now_seconds, const std::optional<ItipReply>& reply = {},
                      std::optional<std::int64_t> occurrence = {});

// The events of an iCalendar text (a received invitation or an .ics file).
// Floating and all-day times are read in `device_zone` (an IANA name, UTC
// when empty or unknown). A series whose repetition would be refused when
// made here is left out (listed in `refused`) rather than kept without it.
// Throws InvalidEvent when the text is not iCalendar or holds no usable
// event or occurrence.
// A VEVENT about one occurrence of a series the text does not hold.
struct ReceivedOccurrence {
  std::string uid;
  std::string organizer;
  std::int64_t sequence = 0;
  OccurrenceChange change;
};
// What a guest named in a VEVENT of the series answered.
struct ReceivedAnswer {
  std::string uid;
  std::string attendee;
  std::string status;  // "accepted", "declined", "tentative", "needs-action", ...
};
// A series left out because its repetition is not accepted (a rule that
// never gives a date, or one too costly to expand); `detail` says why.
struct RefusedEvent {
  std::string uid;
  std::string summary;
  std::string detail;
};
struct ReceivedCalendar {
  std::string method;                 // upper case; empty when the text names none
  std::vector<CalendarEvent> events;  // series and single events, with their changed occurrences
  std::vector<ReceivedOccurrence> occurrences;
  std::vector<ReceivedAnswer> answers;
  std::vector<RefusedEvent> refused;  // never among `events`
};
ReceivedCalendar read_calendar(const std::string& text, const std::string& device_zone);

}  // namespace workspace::calendar
