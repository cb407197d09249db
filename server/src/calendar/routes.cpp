/*
 * Connects the calendar to the server. On installation it hooks into user deletion and mail
 * delivery, then binds the calendar's paths to endpoints that require a signed-in caller. The
 * helpers above that are shared by the endpoints: they reach the event store, whose changes are
 * published to the user's streams, read ids from the path, and settle which occurrence is meant
 * and who organises an event.
 */
#include <strings.h>

#include <algorithm>
#include <memory>

#include "app/app.h"
#include "calendar/calendar_limits.h"
#include "calendar/endpoints.h"
#include "calendar/recurrence.h"
#include "delivery/pipeline.h"
#include "mail/service.h"

namespace workspace::calendar {

EventStore& event_store(App& app) {
  return app.service<EventStore>([&] {
    // Every open change stream of the user hears of the change.
    return std::make_shared<EventStore>(
        app.db(), [&app](const std::string& user_id, const std::string& state) {
          app.change_hub().publish(user_id, user_id, {kChangeType}, state);
        });
  });
}

std::string path_id(const http::JsonCall& call) {
  // Match 0 is the whole path, so the id in the first group needs at least two matches.
  if (call.request.matches.size() < 2) throw http::HttpError(404, "No such event.");
  return call.request.matches[1].str();
}

NamedOccurrence named_occurrence(http::JsonCall& call) {
  auto event = event_store(call.app).get(call.user().id, path_id(call));
  // An event that does not repeat has no occurrences to name and gets the same answer as an
  // unknown id.
  if (!event || event->recurrence.empty() || call.request.matches.size() < 3)
    throw http::HttpError(404, "No such event.");
  auto recurrence_id = parse_instant(call.request.matches[2].str());
  if (!recurrence_id) throw http::HttpError(404, "No such occurrence.");
  // The rule must give that start, wherever the occurrence was moved to.
  Series series{event->starts_at,  event->ends_at,   event->all_day,
                event->recurrence, event->time_zone, {}};
  auto found =
      occurrences(series, *recurrence_id, *recurrence_id + 1, limits::kMaxOccurrencesListed);
  // The range can also catch an earlier occurrence still running: with a daily event of 30 hours,
  // yesterday's overlaps today's start. Only an equal recurrence_id proves that the rule starts
  // one there.
  bool exists = std::any_of(found.begin(), found.end(),
                            [&](const Occurrence& o) { return o.recurrence_id == *recurrence_id; });
  if (!exists) throw http::HttpError(404, "No such occurrence.");
  return {std::move(*event), *recurrence_id};
}

bool organised_by(const CalendarEvent& event, const User& user) {
  // The order matters: a received copy is never the user's own, even without an organizer, while
  // an event made here without one is.
  if (event.received) return false;
  if (event.organizer.empty()) return true;
  if (strcasecmp(event.organizer.c_str(), user.email.c_str()) == 0) return true;
  return std::any_of(user.aliases.begin(), user.aliases.end(), [&](const std::string& alias) {
    return strcasecmp(event.organizer.c_str(), alias.c_str()) == 0;
  });
}

namespace {

const RouteRegistrar registrar({
    .name = "calendar",
    .install =
        [](Router& router, App& app) {
          app.hooks().user_deleting.push_back(
              [](App& a, const User& user) { event_store(a).remove_all(user.id); });
          delivery::add_step(app, delivery::Stage::scheduling, [](App& a, delivery::Delivery& d) {
            take_scheduling_message(a, d.recipient, d.mail_from, *d.email_id, d.message);
          });
          auto signed_in = [&app](http::JsonEndpoint fn) {
            return http::json_endpoint(app, http::Caller::signed_in, std::move(fn));
          };
          router.Get("/calendar/events", signed_in(list_events));
          router.Post("/calendar/events", signed_in(create_event));
          router.Post("/calendar/events/from-message", signed_in(add_from_message));
          router.Post("/calendar/invitations/answer", signed_in(answer_invitation));
          // The occurrence paths are registered before the plain event paths, whose (.+) also
          // matches slashes and would read "7/occurrences/x" as one event id.
          router.Put(R"(/calendar/events/([^/]+)/occurrences/([^/]+))",
                     signed_in(change_occurrence));
          router.Delete(R"(/calendar/events/([^/]+)/occurrences/([^/]+))",
                        signed_in(remove_occurrence));
          router.Get(R"(/calendar/events/(.+))", signed_in(get_event));
          router.Put(R"(/calendar/events/(.+))", signed_in(update_event));
          router.Delete(R"(/calendar/events/(.+))", signed_in(delete_event));
        },
});

}  // namespace

}  // namespace workspace::calendar
