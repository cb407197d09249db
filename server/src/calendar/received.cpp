// Events that arrive by mail: reading the calendar part of a message and
// keeping its events in the user's calendar.

#include <algorithm>
#include <cctype>

#include "app/app.h"
#include "calendar/calendar_limits.h"
#include "calendar/endpoints.h"
#include "mail/service.h"
#include "mime/message.h"

namespace workspace::calendar {

namespace {

// Either the media type or the file name is enough, so an "invite.ICS" sent under a generic type
// still counts. Only the name is compared without regard to case.
bool is_calendar_part(const mime::BodyPart& part) {
  std::string name = part.name;
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // The length test keeps the subtraction from wrapping on short names; a bare ".ics" does not
  // count.
  bool ics = name.size() > 4 && name.compare(name.size() - 4, 4, ".ics") == 0;
  return part.type == "text/calendar" || part.type == "application/ics" || ics;
}

}  // namespace

// Returns the bytes of the first calendar part, or of the one `partId` names. A `partId` that is
// not a string is treated as absent.
std::string calendar_text_of_message(App& app, const User& user, const Json& body) {
  std::string email_id = http::required_text(body, "emailId");
  auto& store = mail::service(app).store();
  auto email = store.email(email_id);
  // Only the user's own mail: an answer speaks for the mailbox's owner.
  if (!email || email->account_id != user.id) throw http::HttpError(404, "No such message.");
  auto raw = store.raw(email_id);
  if (!raw) throw http::HttpError(404, "No such message.");
  auto parsed = mime::parse_message(*raw);
  std::string part_id;
  auto wanted = body.find("partId");
  for (const auto& part : parsed.parts) {
    if (!is_calendar_part(part)) continue;
    if (wanted != body.end() && wanted->is_string() && wanted->get<std::string>() != part.part_id)
      continue;
    // Checked before the part is extracted; an oversized match ends the request instead of moving
    // on to a later part.
    if (part.size > limits::kMaxCalendarTextLength)
      throw http::HttpError(413, "The calendar is too large to read.");
    part_id = part.part_id;
    break;
  }
  if (part_id.empty()) throw http::HttpError(404, "This message has no calendar.");
  auto content = mime::extract_part(*raw, part_id);
  if (!content) throw http::HttpError(404, "This message has no calendar.");
  return content->bytes;
}

// A missing or null zone gives an empty string. Only the JSON type is checked here, not whether
// the zone exists.
std::string device_zone(const Json& body) {
  auto it = body.find("timeZone");
  if (it == body.end() || it->is_null()) return "";
  if (!it->is_string()) throw http::HttpError(400, "`timeZone` must be an IANA zone name.");
  return it->get<std::string>();
}

// Returns the id of the event that now stands for this one: kept, replaced or new. Without a uid
// nothing can be matched, so each call creates another event.
std::string keep_received(App& app, const User& user, CalendarEvent event) {
  auto& store = event_store(app);
  event.received = true;
  if (!event.uid.empty()) {
    if (auto existing = store.by_uid(user.id, event.uid)) {
      // Someone else's text never overwrites an event the user organises.
      if (!existing->received) return existing->id;
      // Taking over the stored id lets a later mail with the same uid update the event in place.
      event.id = existing->id;
      store.replace(user.id, event, app.now());
      return event.id;
    }
  }
  event.id.clear();
  return store.create(user.id, std::move(event), app.now()).id;
}

}  // namespace workspace::calendar
