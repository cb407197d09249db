#pragma once

// Invitations by e-mail (iMIP, RFC 6047): a text part for people and a
// text/calendar part with the iTIP method for calendars, sent through the
// server's own delivery (local guests get it in their Inbox, others go to
// the outbox).

#include <optional>
#include <string>
#include <vector>

#include "calendar/event.h"
#include "calendar/itip.h"
#include "calendar/mail_texts.h"

namespace workspace {
class App;
struct User;
}  // namespace workspace

namespace workspace::calendar {

// The message as RFC 5322 bytes: a text for people in `language`, and the
// iCalendar text as "invite.ics" (or "cancel.ics", "reply.ics").
std::string itip_message(const User& sender, const std::vector<std::string>& to,
                         const CalendarEvent& event, ItipMethod method,
                         const std::string& organizer, std::int64_t now_seconds,
                         const std::optional<ItipReply>& reply = {},
                         std::optional<std::int64_t> occurrence = {},
                         Language language = Language::en);

// Sends one message to `to` (nothing when empty), written in the sender's
// language (their settings; English when they chose none).
void send_itip(App& app, const User& sender, const std::vector<std::string>& to,
               const CalendarEvent& event, ItipMethod method, const std::string& organizer,
               const std::optional<ItipReply>& reply = {},
               std::optional<std::int64_t> occurrence = {});

// What an organiser's change means for the guests: a request to those
// invited now, a cancellation to those no longer invited. `before` is
// nothing for a new event.
void invite_guests(App& app, const User& organizer, const std::optional<CalendarEvent>& before,
                   const CalendarEvent& after);

// The guests of an event other than its owner.
std::vector<std::string> guests_other_than(const CalendarEvent& event, const User& owner);

}  // namespace workspace::calendar
