/*
 * Answers one event of the calling user as JSON, or 404 when that user has none of that id.
 */
#include "calendar/endpoints.h"

namespace workspace::calendar {

Json get_event(http::JsonCall& call) {
  auto event = event_store(call.app).get(call.user().id, path_id(call));
  if (!event) throw http::HttpError(404, "No such event.");
  return event_to_json(*event);
}

}  // namespace workspace::calendar
