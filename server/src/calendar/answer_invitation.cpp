/*
 * Accepts or declines the invitation held in a message. The answer and the calendar text are
 * checked first, then the user's calendar is changed, and last the organiser is sent a reply. Only
 * the first event of the text is answered.
 */
#include <strings.h>

#include "app/app.h"
#include "calendar/endpoints.h"
#include "calendar/invitations.h"
#include "calendar/itip.h"

namespace workspace::calendar {

namespace {

// The address under which the user was invited: one of their own among the
// guests, else their primary address.
std::string own_guest_address(const User& user, const CalendarEvent& event) {
  // Guests are walked in the event's order, so if both an alias and the primary address were
  // invited, the one listed first answers. The event's own spelling is returned.
  for (const auto& a : event.attendees) {
    if (strcasecmp(a.c_str(), user.email.c_str()) == 0) return a;
    for (const auto& alias : user.aliases)
      if (strcasecmp(a.c_str(), alias.c_str()) == 0) return a;
  }
  return user.email;
}

}  // namespace

Json answer_invitation(http::JsonCall& call) {
  const User& user = call.user();
  std::string answer = http::required_text(call.body, "answer");
  if (answer != "accept" && answer != "decline")
    throw http::HttpError(400, "`answer` must be \"accept\" or \"decline\".");
  std::string zone = device_zone(call.body);
  std::string text = calendar_text_of_message(call.app, user, call.body);
  ReceivedCalendar calendar;
  try {
    calendar = read_calendar(text, zone);
  } catch (const InvalidEvent& e) {
    throw http::HttpError(422, e.what());
  }
  // The emptiness check also protects the front() call below.
  if (strcasecmp(calendar.method.c_str(), "REQUEST") != 0 || calendar.events.empty())
    throw http::HttpError(409, "This message is not an invitation.");
  CalendarEvent event = calendar.events.front();
  bool accepted = answer == "accept";
  std::string guest = own_guest_address(user, event);
  Json out = {{"answer", answer}};
  auto& store = event_store(call.app);
  if (accepted) {
    out["eventId"] = keep_received(call.app, user, event);
  } else if (!event.uid.empty()) {
    // Declining after an earlier acceptance takes the stored copy out again. Without a UID there
    // is nothing to find it by.
    if (auto existing = store.by_uid(user.id, event.uid)) store.remove(user.id, existing->id);
  }
  // No reply goes out when no organiser is named or when the organiser is the answering user.
  if (!event.organizer.empty() && strcasecmp(event.organizer.c_str(), guest.c_str()) != 0) {
    send_itip(call.app, user, {event.organizer}, event, ItipMethod::reply, event.organizer,
              ItipReply{guest, accepted});
  }
  return out;
}

}  // namespace workspace::calendar
