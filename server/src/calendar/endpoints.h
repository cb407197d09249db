#pragma once

// The calendar's JSON endpoints, one file each; routes.cpp registers them.
//
//   GET    /calendar/events?from=&to=     occurrences overlapping [from, to)
//   GET    /calendar/events/{id}          the series itself
//   POST   /calendar/events               create (guests are invited)
//   PUT    /calendar/events/{id}          replace the whole event
//   DELETE /calendar/events/{id}          the whole series (guests get a cancellation)
//   PUT    /calendar/events/{id}/occurrences/{recurrenceId}   one occurrence's own time and texts
//   DELETE /calendar/events/{id}/occurrences/{recurrenceId}   that occurrence alone
//   POST   /calendar/invitations/answer   {emailId, partId?, answer, timeZone?}
//   POST   /calendar/events/from-message  {emailId, partId?, timeZone?} (.ics files)

#include "calendar/event.h"
#include "calendar/event_store.h"
#include "http/endpoint.h"
#include "mime/message.h"

namespace workspace::calendar {

EventStore& event_store(App& app);

Json list_events(http::JsonCall& call);
Json get_event(http::JsonCall& call);
Json create_event(http::JsonCall& call);
Json update_event(http::JsonCall& call);
Json delete_event(http::JsonCall& call);
Json answer_invitation(http::JsonCall& call);
Json add_from_message(http::JsonCall& call);
Json change_occurrence(http::JsonCall& call);
Json remove_occurrence(http::JsonCall& call);

// The type named in change-stream events when a user's calendar changes.
inline constexpr const char* kChangeType = "CalendarEvent";

// Applies a scheduling message that arrived in a user's mailbox: an
// organiser's cancellation removes the user's copy (or one occurrence of
// it), an organiser's update refreshes a copy the user accepted, and a
// guest's answer is noted on the user's own event.
void take_scheduling_message(App& app, const User& recipient, const std::string& mail_from,
                             const std::string& email_id, const mime::ParsedMessage& message);

// The `timeZone` member of a body (the device's IANA zone), "" when absent.
std::string device_zone(const Json& body);

// The event id named by the request path.
std::string path_id(const http::JsonCall& call);

// The user's repeating event and the occurrence named by an
// ".../occurrences/{recurrenceId}" path; 404 when either does not exist.
struct NamedOccurrence {
  CalendarEvent event;
  std::int64_t recurrence_id;
};
NamedOccurrence named_occurrence(http::JsonCall& call);

// Whether the event is one the user organises (and so mails its guests).
bool organised_by(const CalendarEvent& event, const User& user);

// Stores an event read from someone's invitation or file in the user's
// calendar, replacing the copy with the same UID; returns its id.
std::string keep_received(App& app, const User& user, CalendarEvent event);

// The iCalendar text of a message part: the named part, else the first
// text/calendar or .ics part of a message in the user's own mailbox.
std::string calendar_text_of_message(App& app, const User& user, const Json& body);

}  // namespace workspace::calendar
