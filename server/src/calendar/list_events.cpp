/*
 * Answers a request for the user's calendar events between two instants. The range is checked
 * first, then each candidate event from the store is expanded into its occurrences, and these are
 * merged into one JSON list ordered by start.
 */
#include <algorithm>

#include "app/app.h"
#include "calendar/calendar_limits.h"
#include "calendar/endpoints.h"
#include "calendar/recurrence.h"

namespace workspace::calendar {

namespace {

std::int64_t range_end(const http::JsonCall& call, const char* name) {
  std::string text = call.request.get_param_value(name);
  auto value = parse_instant(text);
  if (!value) {
    throw http::HttpError(
        400, std::string("`") + name + "` must be a UTC instant such as 2024-08-26T22:00:00.000Z.");
  }
  return *value;
}

}  // namespace

Json list_events(http::JsonCall& call) {
  std::int64_t from = range_end(call, "from");
  std::int64_t to = range_end(call, "to");
  if (to <= from) throw http::HttpError(400, "`to` must come after `from`.");
  // Both ends are in milliseconds, 86,400,000 to a day. Refusing a long range here keeps it from
  // reaching the store and the expansion.
  if (to - from > limits::kMaxListRangeDays * 86'400'000)
    throw http::HttpError(
        400, "The range may span at most " + std::to_string(limits::kMaxListRangeDays) + " days.");
  struct Listed {
    std::int64_t starts_at;
    Json json;
  };
  std::vector<Listed> listed;
  for (const CalendarEvent& e : event_store(call.app).candidates(call.user().id, from, to)) {
    Series series{e.starts_at, e.ends_at, e.all_day, e.recurrence, e.time_zone, {}};
    // Changed occurrences go into the series so that the expansion works with their own times.
    for (const auto& c : e.changes)
      series.changes.push_back({c.recurrence_id, c.starts_at, c.ends_at});
    for (const Occurrence& o : occurrences(series, from, to, limits::kMaxOccurrencesListed)) {
      listed.push_back(
          {o.starts_at, occurrence_to_json(e, o.starts_at, o.ends_at, o.recurrence_id, o.changed)});
    }
  }
  // Occurrences were appended event by event, so they need sorting across events; equal starts
  // keep the candidates' order.
  std::stable_sort(listed.begin(), listed.end(),
                   [](const Listed& a, const Listed& b) { return a.starts_at < b.starts_at; });
  Json events = Json::array();
  for (auto& l : listed) events.push_back(std::move(l.json));
  return {{"events", std::move(events)}};
}

}  // namespace workspace::calendar
