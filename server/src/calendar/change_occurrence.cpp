/*
 * Replaces or adds one entry in a series' list of changed occurrences, stores the whole event and
 * mails the guests if the user organises it. The occurrence comes from the request path, its new
 * times and texts from the body.
 */
#include <algorithm>

#include "app/app.h"
#include "calendar/calendar_limits.h"
#include "calendar/endpoints.h"
#include "calendar/invitations.h"

namespace workspace::calendar {

// Gives one occurrence of a series its own time and texts; the rest of the
// series stays as it is. The guests get the updated invitation.
Json change_occurrence(http::JsonCall& call) {
  auto [event, recurrence_id] = named_occurrence(call);
  OccurrenceChange change;
  try {
    change = occurrence_change_from_json(call.body);
  } catch (const InvalidEvent& e) {
    throw http::HttpError(400, e.what());
  }
  // The body parser doesn't know whether the series is all-day, so the rule that such an
  // occurrence can't have zero length is applied here.
  if (event.all_day && change.ends_at == change.starts_at)
    throw http::HttpError(400, "The event ends before it starts.");
  change.recurrence_id = recurrence_id;
  // Looking for an existing entry keeps one per occurrence. The limit below therefore applies to
  // new entries only, and a full series can still have its changed occurrences edited.
  auto same =
      std::find_if(event.changes.begin(), event.changes.end(),
                   [&](const OccurrenceChange& c) { return c.recurrence_id == recurrence_id; });
  if (same != event.changes.end()) {
    *same = change;
  } else {
    if (event.changes.size() >= limits::kMaxChangedOccurrences)
      throw http::HttpError(400, "This series has too many changed occurrences.");
    event.changes.push_back(change);
  }
  // Raised before storing and sending, so the stored event and the mailed update carry the same
  // sequence number.
  if (organised_by(event, call.user())) event.sequence += 1;
  event_store(call.app).replace(call.user().id, event, call.app.now());
  if (organised_by(event, call.user()))
    send_itip(call.app, call.user(), guests_other_than(event, call.user()), event,
              ItipMethod::request, call.user().email);
  return occurrence_to_json(event, change.starts_at, change.ends_at, recurrence_id,
                            static_cast<int>(event.changes.size()) - 1);
}

}  // namespace workspace::calendar
