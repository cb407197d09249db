/*
 * Removes one occurrence by adding an exception to the stored recurrence, leaving the rule itself
 * as it was, and drops any change kept for that start. The event is saved before the guests are
 * told, and only the organiser's removal sends them mail.
 */
#include <algorithm>

#include "app/app.h"
#include "calendar/calendar_limits.h"
#include "calendar/endpoints.h"
#include "calendar/invitations.h"
#include "calendar/recurrence.h"

namespace workspace::calendar {

// Takes one occurrence out of a series; the guests are told of that
// occurrence's cancellation alone.
Json remove_occurrence(http::JsonCall& call) {
  auto [event, recurrence_id] = named_occurrence(call);
  std::string recurrence =
      with_exception(event.recurrence, recurrence_id, event.all_day, event.time_zone);
  if (recurrence.size() > limits::kMaxRecurrenceLength)
    throw http::HttpError(400, "This series has too many exceptions.");
  CalendarEvent before = event;
  event.recurrence = recurrence;
  std::erase_if(event.changes,
                [&](const OccurrenceChange& c) { return c.recurrence_id == recurrence_id; });
  if (organised_by(event, call.user())) event.sequence += 1;
  // The cancellation describes the event as it was before the exception, but under the sequence
  // number about to be stored.
  before.sequence = event.sequence;
  event_store(call.app).replace(call.user().id, event, call.app.now());
  if (organised_by(event, call.user()))
    send_itip(call.app, call.user(), guests_other_than(event, call.user()), before,
              ItipMethod::cancel, call.user().email, std::nullopt, recurrence_id);
  return Json::object();
}

}  // namespace workspace::calendar
