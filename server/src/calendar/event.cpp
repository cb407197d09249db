/*
 * Converts calendar events between their JSON form and CalendarEvent, and checks what clients
 * send. The parsers throw InvalidEvent at the first bad member, and the endpoints turn that into
 * an HTTP error. Times are held as UTC milliseconds; parse_instant and format_instant translate
 * them from and to text. occurrence_to_json builds on event_to_json by handing it an adjusted copy
 * of the series.
 */
#include "calendar/event.h"

#include <libical/ical.h>

#include <strings.h>
#include <algorithm>
#include <cstdio>
#include <ctime>

#include <regex>

#include "calendar/calendar_limits.h"
#include "calendar/recurrence.h"

namespace workspace::calendar {

namespace {

// An absent member, null and "" all give the empty string, so callers can't tell them apart. Any
// other type is refused.
std::string optional_text(const Json& body, const char* key, std::size_t max_length) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return "";
  if (!it->is_string()) throw InvalidEvent(std::string("`") + key + "` must be text.");
  std::string value = it->get<std::string>();
  // The size is counted in bytes of UTF-8, so text with accents or emoji reaches the limit with
  // fewer characters.
  if (value.size() > max_length) {
    throw InvalidEvent(std::string("`") + key + "` is longer than " + std::to_string(max_length) +
                       " bytes.");
  }
  return value;
}

std::int64_t required_instant(const Json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || !it->is_string()) {
    throw InvalidEvent(std::string("`") + key +
                       "` must be a UTC instant such as 2024-08-26T22:00:00.000Z.");
  }
  auto value = parse_instant(it->get<std::string>());
  if (!value) {
    throw InvalidEvent(std::string("`") + key + "` is not a UTC instant such as " +
                       "2024-08-26T22:00:00.000Z.");
  }
  return *value;
}

}  // namespace

// Accepts only UTC text ending in Z, with up to three fraction digits. Anything else gives nothing
// instead of an exception.
std::optional<std::int64_t> parse_instant(const std::string& text) {
  static const std::regex shape(
      R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,3}))?Z$)");
  std::smatch m;
  // The length test comes first and keeps long input away from the regular expression. The longest
  // accepted form has 24 characters.
  if (text.size() > 32 || !std::regex_match(text, m, shape)) return std::nullopt;
  icaltimetype t = icaltime_null_time();
  t.year = std::stoi(m[1]);
  t.month = std::stoi(m[2]);
  t.day = std::stoi(m[3]);
  t.hour = std::stoi(m[4]);
  t.minute = std::stoi(m[5]);
  t.second = std::stoi(m[6]);
  t.zone = icaltimezone_get_utc_timezone();
  // A date that normalises to another one (30 February, 25:00) is refused.
  icaltimetype normal = icaltime_normalize(t);
  // Both halves are needed: the ranges catch hour 24 and second 60, and the comparison catches
  // days the month lacks. 30 February 2024 normalises to 1 March, so its month differs.
  if (t.year < 1 || t.month < 1 || t.day < 1 || t.hour > 23 || t.minute > 59 || t.second > 59 ||
      icaltime_compare(t, normal) != 0 || normal.month != t.month || normal.day != t.day) {
    return std::nullopt;
  }
  std::int64_t ms = 0;
  if (m[7].matched) {
    std::string digits = m[7].str();
    // Padding on the right makes the digits a fraction of a second: ".5" becomes "500", or 500 ms,
    // and ".05" becomes "050", or 50 ms.
    digits.resize(3, '0');
    ms = std::stoi(digits);
  }
  return static_cast<std::int64_t>(icaltime_as_timet_with_zone(t, t.zone)) * 1000 + ms;
}

std::string format_instant(std::int64_t utc_ms) {
  // Division truncates towards zero, so times before 1970 are shifted to round down, which keeps
  // the milliseconds within 0 to 999. For -1 this gives (-1 - 999) / 1000 = -1 second and 999 ms,
  // printed as 1969-12-31T23:59:59.999Z.
  std::int64_t seconds = utc_ms >= 0 ? utc_ms / 1000 : (utc_ms - 999) / 1000;
  int ms = static_cast<int>(utc_ms - seconds * 1000);
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char out[96];
  std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
  return out;
}

bool is_plain_address(const std::string& text) {
  if (text.empty() || text.size() > limits::kMaxAddressLength) return false;
  auto at = text.find('@');
  // Exactly one @ is allowed, with something on both sides of it.
  if (at == std::string::npos || at == 0 || at + 1 == text.size() ||
      text.find('@', at + 1) != std::string::npos) {
    return false;
  }
  // Refuses blanks, control characters and the punctuation that separates or wraps addresses in
  // mail headers. Taking unsigned char lets bytes above 0x7f through; as negative values they
  // would count as control characters.
  return std::none_of(text.begin(), text.end(), [](unsigned char c) {
    return c <= 0x20 || c == 0x7f || c == '<' || c == '>' || c == ',' || c == ';' || c == '"' ||
           c == '(' || c == ')' || c == '\\' || c == ':';
  });
}

// Members not read here, such as an id or organizer in the body, are ignored and keep their
// defaults.
CalendarEvent event_from_json(const Json& body) {
  if (!body.is_object()) throw InvalidEvent("The event must be a JSON object.");
  CalendarEvent event;
  event.summary = optional_text(body, "summary", limits::kMaxSummaryLength);
  event.starts_at = required_instant(body, "startsAt");
  event.ends_at = required_instant(body, "endsAt");
  if (event.starts_at > limits::kLatestInstantMs || event.ends_at > limits::kLatestInstantMs)
    throw InvalidEvent("The event lies beyond the year 9999.");
  auto all_day = body.find("allDay");
  if (all_day != body.end() && !all_day->is_null()) {
    if (!all_day->is_boolean()) throw InvalidEvent("`allDay` must be true or false.");
    event.all_day = all_day->get<bool>();
  }
  // A timed event may start and end at the same instant; an all-day one must cover some time.
  if (event.ends_at < event.starts_at || (event.all_day && event.ends_at == event.starts_at))
    throw InvalidEvent("The event ends before it starts.");
  event.location = optional_text(body, "location", limits::kMaxLocationLength);
  event.description = optional_text(body, "description", limits::kMaxDescriptionLength);
  event.recurrence = optional_text(body, "recurrence", limits::kMaxRecurrenceLength);
  event.time_zone = optional_text(body, "timeZone", limits::kMaxTimeZoneLength);
  if (!event.time_zone.empty() && !find_time_zone(event.time_zone))
    throw InvalidEvent("`timeZone` is not a known time zone: " + event.time_zone + ".");
  // The rule is checked after the times and the zone because the series is built from all of them.
  if (!event.recurrence.empty()) {
    Series series{event.starts_at, event.ends_at, event.all_day, event.recurrence, event.time_zone};
    if (auto fault = series_fault(series)) throw InvalidEvent(*fault);
  }
  auto attendees = body.find("attendees");
  if (attendees != body.end() && !attendees->is_null()) {
    if (!attendees->is_array()) throw InvalidEvent("`attendees` must list e-mail addresses.");
    // The limit counts entries as sent, before duplicates are dropped.
    if (attendees->size() > limits::kMaxAttendees) {
      throw InvalidEvent("An event may have at most " + std::to_string(limits::kMaxAttendees) +
                         " guests.");
    }
    for (const auto& a : *attendees) {
      if (!a.is_string() || !is_plain_address(a.get<std::string>()))
        throw InvalidEvent("`attendees` must list plain e-mail addresses.");
      std::string address = a.get<std::string>();
      // Addresses differing only in ASCII case count as one guest, and the first spelling is kept.
      bool seen = std::any_of(
          event.attendees.begin(), event.attendees.end(),
          [&](const std::string& b) { return strcasecmp(b.c_str(), address.c_str()) == 0; });
      if (!seen) event.attendees.push_back(address);
    }
  }
  return event;
}

// Leaves recurrence_id for the caller to set, since the body doesn't supply it.
OccurrenceChange occurrence_change_from_json(const Json& body) {
  if (!body.is_object()) throw InvalidEvent("The occurrence must be a JSON object.");
  OccurrenceChange change;
  change.summary = optional_text(body, "summary", limits::kMaxSummaryLength);
  change.starts_at = required_instant(body, "startsAt");
  change.ends_at = required_instant(body, "endsAt");
  if (change.starts_at > limits::kLatestInstantMs || change.ends_at > limits::kLatestInstantMs)
    throw InvalidEvent("The event lies beyond the year 9999.");
  if (change.ends_at < change.starts_at) throw InvalidEvent("The event ends before it starts.");
  change.location = optional_text(body, "location", limits::kMaxLocationLength);
  change.description = optional_text(body, "description", limits::kMaxDescriptionLength);
  return change;
}

// Compares the rule and zone as text, so an equivalent rule written differently counts as another
// schedule. Texts and guests play no part.
bool same_schedule(const CalendarEvent& a, const CalendarEvent& b) {
  return a.starts_at == b.starts_at && a.ends_at == b.ends_at && a.all_day == b.all_day &&
         a.time_zone == b.time_zone && a.recurrence == b.recurrence;
}

// `changed` is an index into event.changes; a negative or out-of-range value keeps the series' own
// texts. The recurrence id is separate from starts_at because a moved occurrence still goes by its
// original id.
Json occurrence_to_json(const CalendarEvent& event, std::int64_t starts_at, std::int64_t ends_at,
                        std::int64_t recurrence_id, int changed) {
  CalendarEvent shown = event;
  shown.starts_at = starts_at;
  shown.ends_at = ends_at;
  if (changed >= 0 && static_cast<std::size_t>(changed) < event.changes.size()) {
    const OccurrenceChange& c = event.changes[static_cast<std::size_t>(changed)];
    shown.summary = c.summary;
    shown.location = c.location;
    shown.description = c.description;
  }
  // Keeps the series' full list of changes from being repeated in this one occurrence.
  shown.changes.clear();
  Json out = event_to_json(shown);
  if (!event.recurrence.empty()) out["recurrenceId"] = format_instant(recurrence_id);
  return out;
}

Json event_to_json(const CalendarEvent& event) {
  Json out = {{"id", event.id},
              {"summary", event.summary},
              {"startsAt", format_instant(event.starts_at)},
              {"endsAt", format_instant(event.ends_at)},
              {"allDay", event.all_day}};
  // Always present, with null for a single event, while the optional members below are left out
  // when empty.
  out["recurrence"] = event.recurrence.empty() ? Json(nullptr) : Json(event.recurrence);
  if (!event.location.empty()) out["location"] = event.location;
  if (!event.description.empty()) out["description"] = event.description;
  if (!event.attendees.empty()) out["attendees"] = event.attendees;
  if (!event.time_zone.empty()) out["timeZone"] = event.time_zone;
  if (!event.organizer.empty()) out["organizer"] = event.organizer;
  if (!event.replies.empty()) out["replies"] = event.replies;
  if (!event.changes.empty()) {
    Json changes = Json::array();
    for (const auto& c : event.changes) {
      Json one = {{"recurrenceId", format_instant(c.recurrence_id)},
                  {"summary", c.summary},
                  {"startsAt", format_instant(c.starts_at)},
                  {"endsAt", format_instant(c.ends_at)}};
      if (!c.location.empty()) one["location"] = c.location;
      if (!c.description.empty()) one["description"] = c.description;
      changes.push_back(std::move(one));
    }
    out["changedOccurrences"] = std::move(changes);
  }
  return out;
}

}  // namespace workspace::calendar
