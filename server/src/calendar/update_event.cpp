#include <strings.h>

#include "app/app.h"
#include "calendar/endpoints.h"
#include "calendar/invitations.h"

namespace workspace::calendar {

Json update_event(http::JsonCall& call) {
  std::string id = path_id(call);
  CalendarEvent event;
  try {
    event = event_from_json(call.body);
  } catch (const InvalidEvent& e) {
    throw http::HttpError(400, e.what());
  }
  auto& store = event_store(call.app);
  auto before = store.get(call.user().id, id);
  if (!before) throw http::HttpError(404, "No such event.");
  event.id = before->id;
  event.uid = before->uid;
  event.organizer = before->organizer;
  event.received = before->received;
  // The organiser's number of the version: a guest's own edits leave it, so
  // the organiser's next update still reaches the guest's copy.
  event.sequence = before->sequence + (organised_by(*before, call.user()) ? 1 : 0);
  // Changed occurrences and the guests' answers hold while the occurrences
  // stay where they were; answers only for guests still invited.
  if (same_schedule(*before, event)) {
    event.changes = before->changes;
    for (const auto& [address, status] : before->replies)
      for (const auto& a : event.attendees)
        if (strcasecmp(a.c_str(), address.c_str()) == 0) event.replies[address] = status;
  }
  store.replace(call.user().id, event, call.app.now());
  invite_guests(call.app, call.user(), before, event);
  return event_to_json(event);
}

}  // namespace workspace::calendar
