#pragma once

// The calendar's JSON endpoints, one file each; routes.cpp registers them.
//
//   GET    /calendar/events?from=&to=     occurrences overlapping [from, to)
//   GET    /calendar/events/{id}          the series itself
//   POST   /calendar/events               create (guests are invited)
//   PUT    /calendar/events/{id}          replace the whole event
//   DELETE /calendar/events/{id}          the whole series (guests get a cancellation)
//   POST   /calendar/invitations/answer   {emailId, partId?, answer, timeZone?}
//   POST   /calendar/events/from-message  {emailId, partId?, timeZone?} (.ics files)

#include "calendar/event.h"
#include "calendar/event_store.h"
#include "http/endpoint.h"

namespace workspace::calendar {

EventStore& event_store(App& app);

Json list_events(http::JsonCall& call);
Json get_event(http::JsonCall& call);
Json create_event(http::JsonCall& call);
Json update_event(http::JsonCall& call);
Json delete_event(http::JsonCall& call);
Json answer_invitation(http::JsonCall& call);
Json add_from_message(http::JsonCall& call);

// The `timeZone` member of a body (the device's IANA zone), "" when absent.
std::string device_zone(const Json& body);

// The event id named by the request path.
std::string path_id(const http::JsonCall& call);

// Stores an event read from someone's invitation or file in the user's
// calendar, replacing the copy with the same UID; returns its id.
std::string keep_received(App& app, const User& user, CalendarEvent event);

// The iCalendar text of a message part: the named part, else the first
// text/calendar or .ics part of a message in the user's own mailbox.
std::string calendar_text_of_message(App& app, const User& user, const Json& body);

}  // namespace workspace::calendar
