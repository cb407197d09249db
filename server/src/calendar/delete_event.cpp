/*
 * Deletes a whole event and, when the user organises it, mails its guests a cancellation. The
 * event is loaded first because the cancellation is built from that copy after the stored one is
 * gone.
 */
#include "app/app.h"
#include "calendar/endpoints.h"
#include "calendar/invitations.h"

namespace workspace::calendar {

Json delete_event(http::JsonCall& call) {
  auto& store = event_store(call.app);
  auto event = store.get(call.user().id, path_id(call));
  if (!event) throw http::HttpError(404, "No such event.");
  store.remove(call.user().id, event->id);
  const User& user = call.user();
  if (organised_by(*event, user)) {
    event->sequence += 1;
    send_itip(call.app, user, guests_other_than(*event, user), *event, ItipMethod::cancel,
              user.email);
  }
  return Json::object();
}

}  // namespace workspace::calendar
