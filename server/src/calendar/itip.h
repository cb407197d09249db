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

// A VCALENDAR with one VEVENT for the event. `organizer` is the address the
// invitation comes from. For a reply, the VEVENT names only the answering
// guest with their participation status.
std::string itip_text(const CalendarEvent& event, ItipMethod method, const std::string& organizer,
                      std::int64_t now_seconds, const std::optional<ItipReply>& reply = {});

// The events of an iCalendar text (a received invitation or an .ics file).
// Floating and all-day times are read in `device_zone` (an IANA name, UTC
// when empty or unknown). Throws InvalidEvent when the text is not iCalendar
// or holds no usable event.
struct ReceivedCalendar {
  std::string method;  // upper case; empty when the text names none
  std::vector<CalendarEvent> events;
};
ReceivedCalendar read_calendar(const std::string& text, const std::string& device_zone);

}  // namespace workspace::calendar
