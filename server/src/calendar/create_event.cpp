/*
 * Creates an event from the request body, invites its guests and answers 201. Bad input becomes a
 * 400 before anything is stored. The event returned by the store, not the parsed one, is used from
 * then on.
 */
#include "app/app.h"
#include "calendar/endpoints.h"
#include "calendar/invitations.h"

namespace workspace::calendar {

Json create_event(http::JsonCall& call) {
  CalendarEvent event;
  try {
    event = event_from_json(call.body);
  } catch (const InvalidEvent& e) {
    throw http::HttpError(400, e.what());
  }
  event = event_store(call.app).create(call.user().id, std::move(event), call.app.now());
  invite_guests(call.app, call.user(), std::nullopt, event);
  call.status = 201;
  return event_to_json(event);
}

}  // namespace workspace::calendar
