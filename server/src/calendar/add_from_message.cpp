/*
 * Adds the events of a message's calendar text to the user's calendar and answers with their ids.
 * The text is fetched, read in the device's time zone, then stored event by event through
 * keep_received. Text that can't be read becomes a 422.
 */
#include "app/app.h"
#include "calendar/endpoints.h"
#include "calendar/itip.h"

namespace workspace::calendar {

Json add_from_message(http::JsonCall& call) {
  std::string zone = device_zone(call.body);
  std::string text = calendar_text_of_message(call.app, call.user(), call.body);
  ReceivedCalendar calendar;
  try {
    calendar = read_calendar(text, zone);
  } catch (const InvalidEvent& e) {
    throw http::HttpError(422, e.what());
  }
  Json ids = Json::array();
  for (auto& event : calendar.events) ids.push_back(keep_received(call.app, call.user(), event));
  // The count includes events that replaced an existing copy, and is 0 with an empty id list when
  // no event was read.
  Json out = {{"added", ids.size()}, {"eventIds", ids}};
  // Series whose repetition is not accepted are left out and named.
  if (!calendar.refused.empty()) {
    Json refused = Json::array();
    for (const auto& r : calendar.refused)
      refused.push_back({{"summary", r.summary}, {"detail", r.detail}});
    out["refused"] = std::move(refused);
  }
  return out;
}

}  // namespace workspace::calendar
