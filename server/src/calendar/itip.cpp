#include "calendar/itip.h"

#include <libical/ical.h>
#include <strings.h>

#include <cstdlib>
#include <memory>

#include "calendar/calendar_limits.h"
#include "calendar/recurrence.h"

namespace workspace::calendar {

namespace {

struct ComponentFree {
  void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using ComponentPtr = std::unique_ptr<icalcomponent, ComponentFree>;

struct PropertyFree {
  void operator()(icalproperty* p) const { icalproperty_free(p); }
};
using PropertyPtr = std::unique_ptr<icalproperty, PropertyFree>;

time_t seconds_of(std::int64_t ms) {
  return static_cast<time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
}

icaltimezone* zone_of(const std::string& name) {
  icaltimezone* zone = name.empty() ? nullptr : find_time_zone(name);
  return zone ? zone : icaltimezone_get_utc_timezone();
}

bool is_utc(icaltimezone* zone) { return zone == icaltimezone_get_utc_timezone(); }

// A DTSTART/DTEND property for an instant of the event.
// Zoned times name the zone by its IANA name, which is also the TZID of the
// VTIMEZONE sent along.
icalproperty* time_property(icalproperty* (*make)(icaltimetype), std::int64_t ms, bool all_day,
                            icaltimezone* zone, const std::string& zone_name) {
  icaltimetype t = icaltime_from_timet_with_zone(seconds_of(ms), all_day ? 1 : 0, zone);
  if (all_day) {
    t.zone = nullptr;
    return make(t);
  }
  if (is_utc(zone)) {
    t.zone = icaltimezone_get_utc_timezone();
    return make(t);
  }
  t.zone = nullptr;
  icalproperty* p = make(t);
  icalproperty_add_parameter(p, icalparameter_new_tzid(zone_name.c_str()));
  return p;
}

std::string without_mailto(const char* value) {
  std::string v = value ? value : "";
  if (v.size() >= 7 && strncasecmp(v.c_str(), "mailto:", 7) == 0) v = v.substr(7);
  return v;
}

std::string text_of(icalcomponent* c, icalproperty_kind kind) {
  icalproperty* p = icalcomponent_get_first_property(c, kind);
  if (!p) return "";
  const char* v = icalproperty_get_value_as_string(p);
  return v ? v : "";
}

// Keeps the text within `max` bytes without cutting a UTF-8 sequence.
std::string clipped(std::string text, std::size_t max) {
  if (text.size() <= max) return text;
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

// The IANA name behind a TZID ("/freeassociation.sourceforge.net/Europe/Paris"
// and "Europe/Paris" both give "Europe/Paris"); empty when it names no known zone.
std::string iana_name(const std::string& tzid) {
  if (find_time_zone(tzid)) return tzid;
  for (std::size_t slash = tzid.find('/'); slash != std::string::npos;
       slash = tzid.find('/', slash + 1)) {
    std::string rest = tzid.substr(slash + 1);
    if (!rest.empty() && find_time_zone(rest)) return rest;
  }
  return "";
}

std::optional<CalendarEvent> event_of(icalcomponent* vevent, const std::string& device_zone) {
  CalendarEvent e;
  e.uid = clipped(text_of(vevent, ICAL_UID_PROPERTY), 255);
  e.summary = clipped(text_of(vevent, ICAL_SUMMARY_PROPERTY), limits::kMaxSummaryLength);
  e.location = clipped(text_of(vevent, ICAL_LOCATION_PROPERTY), limits::kMaxLocationLength);
  e.description =
      clipped(text_of(vevent, ICAL_DESCRIPTION_PROPERTY), limits::kMaxDescriptionLength);
  if (icalproperty* seq = icalcomponent_get_first_property(vevent, ICAL_SEQUENCE_PROPERTY))
    e.sequence = icalproperty_get_sequence(seq);

  icalproperty* dtstart = icalcomponent_get_first_property(vevent, ICAL_DTSTART_PROPERTY);
  if (!dtstart) return std::nullopt;
  icaltimetype start = icalcomponent_get_dtstart(vevent);
  if (icaltime_is_null_time(start) || !icaltime_is_valid_time(start)) return std::nullopt;
  icaltimetype end = icalcomponent_get_dtend(vevent);

  std::string zone_name;
  if (icalparameter* tzid = icalproperty_get_first_parameter(dtstart, ICAL_TZID_PARAMETER))
    zone_name = iana_name(icalparameter_get_tzid(tzid));
  if (zone_name.empty() && !icaltime_is_utc(start)) zone_name = iana_name(device_zone);
  if (start.is_date) zone_name = iana_name(device_zone);
  e.time_zone = zone_name;
  icaltimezone* wall = zone_of(zone_name);

  auto instant = [&](icaltimetype t) -> std::int64_t {
    icaltimezone* z = t.zone ? const_cast<icaltimezone*>(t.zone) : wall;
    if (t.is_date) {
      t.is_date = 0;
      t.hour = t.minute = t.second = 0;
      z = wall;
    }
    return static_cast<std::int64_t>(icaltime_as_timet_with_zone(t, z)) * 1000;
  };
  e.all_day = start.is_date != 0;
  e.starts_at = instant(start);
  if (icaltime_is_null_time(end) || !icaltime_is_valid_time(end)) {
    icaltimetype next = start;
    if (start.is_date) icaltime_adjust(&next, 1, 0, 0, 0);
    e.ends_at = instant(next);
  } else {
    e.ends_at = instant(end);
  }
  if (e.ends_at < e.starts_at) e.ends_at = e.starts_at;
  if (e.all_day && e.ends_at == e.starts_at) e.ends_at = e.starts_at + 86'400'000;

  std::string recurrence;
  if (icalproperty* rrule = icalcomponent_get_first_property(vevent, ICAL_RRULE_PROPERTY)) {
    const char* rule = icalproperty_get_value_as_string(rrule);
    recurrence = rule ? rule : "";
    if (!recurrence.empty()) {
      std::string lines = "RRULE:" + recurrence;
      for (icalproperty* ex = icalcomponent_get_first_property(vevent, ICAL_EXDATE_PROPERTY); ex;
           ex = icalcomponent_get_next_property(vevent, ICAL_EXDATE_PROPERTY)) {
        icaltimetype when = icalproperty_get_exdate(ex);
        if (icaltime_is_null_time(when)) continue;
        // Written again in UTC (or as a date) so no VTIMEZONE is needed later.
        PropertyPtr plain;
        if (when.is_date) {
          when.zone = nullptr;
          plain.reset(icalproperty_new_exdate(when));
          icalproperty_add_parameter(plain.get(), icalparameter_new_value(ICAL_VALUE_DATE));
        } else {
          icaltimezone* z = wall;
          if (icalparameter* tzid = icalproperty_get_first_parameter(ex, ICAL_TZID_PARAMETER)) {
            std::string name = iana_name(icalparameter_get_tzid(tzid));
            if (!name.empty()) z = zone_of(name);
          } else if (icaltime_is_utc(when)) {
            z = icaltimezone_get_utc_timezone();
          }
          when.zone = nullptr;
          time_t t = icaltime_as_timet_with_zone(when, z);
          plain.reset(icalproperty_new_exdate(
              icaltime_from_timet_with_zone(t, 0, icaltimezone_get_utc_timezone())));
        }
        char* line = icalproperty_as_ical_string_r(plain.get());
        std::string text = line ? line : "";
        std::free(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        lines += "\n" + text;
      }
      if (lines.size() <= limits::kMaxRecurrenceLength && !recurrence_fault(lines))
        e.recurrence = lines.find('\n') == std::string::npos ? recurrence : lines;
      else if (!recurrence_fault(recurrence))
        e.recurrence = recurrence;
    }
  }

  if (icalproperty* org = icalcomponent_get_first_property(vevent, ICAL_ORGANIZER_PROPERTY)) {
    std::string address = without_mailto(icalproperty_get_organizer(org));
    if (is_plain_address(address)) e.organizer = address;
  }
  for (icalproperty* a = icalcomponent_get_first_property(vevent, ICAL_ATTENDEE_PROPERTY); a;
       a = icalcomponent_get_next_property(vevent, ICAL_ATTENDEE_PROPERTY)) {
    std::string address = without_mailto(icalproperty_get_attendee(a));
    if (is_plain_address(address) && e.attendees.size() < limits::kMaxAttendees)
      e.attendees.push_back(address);
  }
  return e;
}

}  // namespace

const char* method_name(ItipMethod method) {
  switch (method) {
    case ItipMethod::request:
      return "REQUEST";
    case ItipMethod::cancel:
      return "CANCEL";
    case ItipMethod::reply:
      return "REPLY";
    case ItipMethod::publish:
      return "PUBLISH";
  }
  return "PUBLISH";
}

std::string itip_text(const CalendarEvent& e, ItipMethod method, const std::string& organizer,
                      std::int64_t now_seconds, const std::optional<ItipReply>& reply) {
  icaltimezone* zone = zone_of(e.time_zone);
  ComponentPtr cal(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
  icalcomponent_add_property(cal.get(),
                             icalproperty_new_prodid("-//corvane//workspace server//EN"));
  icalcomponent_add_property(cal.get(), icalproperty_new_version("2.0"));
  icalcomponent_add_property(cal.get(), icalproperty_new_calscale("GREGORIAN"));
  icalproperty_method m = method == ItipMethod::request  ? ICAL_METHOD_REQUEST
                          : method == ItipMethod::cancel ? ICAL_METHOD_CANCEL
                          : method == ItipMethod::reply  ? ICAL_METHOD_REPLY
                                                         : ICAL_METHOD_PUBLISH;
  icalcomponent_add_property(cal.get(), icalproperty_new_method(m));
  if (!is_utc(zone) && !e.all_day) {
    if (icalcomponent* vtimezone = icaltimezone_get_component(zone)) {
      icalcomponent* copy = icalcomponent_new_clone(vtimezone);
      if (icalproperty* tzid = icalcomponent_get_first_property(copy, ICAL_TZID_PROPERTY))
        icalproperty_set_tzid(tzid, e.time_zone.c_str());
      icalcomponent_add_component(cal.get(), copy);
    }
  }

  icalcomponent* ev = icalcomponent_new(ICAL_VEVENT_COMPONENT);
  icalcomponent_add_component(cal.get(), ev);
  icalcomponent_add_property(ev, icalproperty_new_uid(e.uid.c_str()));
  icalcomponent_add_property(
      ev, icalproperty_new_dtstamp(icaltime_from_timet_with_zone(
              static_cast<time_t>(now_seconds), 0, icaltimezone_get_utc_timezone())));
  icalcomponent_add_property(ev, icalproperty_new_sequence(static_cast<int>(e.sequence)));
  icalcomponent_add_property(
      ev, time_property(icalproperty_new_dtstart, e.starts_at, e.all_day, zone, e.time_zone));
  icalcomponent_add_property(
      ev, time_property(icalproperty_new_dtend, e.ends_at, e.all_day, zone, e.time_zone));
  icalcomponent_add_property(ev, icalproperty_new_summary(e.summary.c_str()));
  if (!e.location.empty())
    icalcomponent_add_property(ev, icalproperty_new_location(e.location.c_str()));
  if (!e.description.empty() && method != ItipMethod::reply)
    icalcomponent_add_property(ev, icalproperty_new_description(e.description.c_str()));
  if (auto parts = split_recurrence(e.recurrence)) {
    icalcomponent_add_property(
        ev, icalproperty_new_rrule(icalrecurrencetype_from_string(parts->rule.c_str())));
    for (const auto& line : parts->exception_lines) {
      if (icalproperty* ex = icalproperty_new_from_string(line.c_str()))
        icalcomponent_add_property(ev, ex);
    }
  }
  if (method == ItipMethod::cancel)
    icalcomponent_add_property(ev, icalproperty_new_status(ICAL_STATUS_CANCELLED));
  else if (method == ItipMethod::request)
    icalcomponent_add_property(ev, icalproperty_new_status(ICAL_STATUS_CONFIRMED));
  if (!organizer.empty())
    icalcomponent_add_property(ev, icalproperty_new_organizer(("mailto:" + organizer).c_str()));

  auto add_attendee = [&](const std::string& address, icalparameter_partstat status) {
    icalproperty* a = icalproperty_new_attendee(("mailto:" + address).c_str());
    icalproperty_add_parameter(a, icalparameter_new_role(ICAL_ROLE_REQPARTICIPANT));
    icalproperty_add_parameter(a, icalparameter_new_partstat(status));
    if (status == ICAL_PARTSTAT_NEEDSACTION)
      icalproperty_add_parameter(a, icalparameter_new_rsvp(ICAL_RSVP_TRUE));
    icalcomponent_add_property(ev, a);
  };
  if (reply) {
    add_attendee(reply->attendee,
                 reply->accepted ? ICAL_PARTSTAT_ACCEPTED : ICAL_PARTSTAT_DECLINED);
  } else {
    for (const auto& address : e.attendees) add_attendee(address, ICAL_PARTSTAT_NEEDSACTION);
  }

  char* text = icalcomponent_as_ical_string_r(cal.get());
  std::string out = text ? text : "";
  std::free(text);
  return out;
}

ReceivedCalendar read_calendar(const std::string& text, const std::string& device_zone) {
  if (text.size() > limits::kMaxCalendarTextLength)
    throw InvalidEvent("The calendar is too large to read.");
  icalerror_clear_errno();
  ComponentPtr root(icalparser_parse_string(text.c_str()));
  icalerror_clear_errno();
  if (!root) throw InvalidEvent("This is not an iCalendar text.");
  ReceivedCalendar out;
  icalcomponent* cal = root.get();
  if (icalcomponent_isa(cal) == ICAL_XROOT_COMPONENT)
    cal = icalcomponent_get_first_component(cal, ICAL_VCALENDAR_COMPONENT);
  if (!cal || icalcomponent_isa(cal) != ICAL_VCALENDAR_COMPONENT)
    throw InvalidEvent("This is not an iCalendar text.");
  if (icalproperty* m = icalcomponent_get_first_property(cal, ICAL_METHOD_PROPERTY)) {
    const char* v = icalproperty_get_value_as_string(m);
    out.method = v ? v : "";
  }
  for (icalcomponent* ev = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT); ev;
       ev = icalcomponent_get_next_component(cal, ICAL_VEVENT_COMPONENT)) {
    if (out.events.size() >= limits::kMaxEventsPerImport) break;
    // Overrides of single occurrences (RECURRENCE-ID) are not kept apart.
    if (icalcomponent_get_first_property(ev, ICAL_RECURRENCEID_PROPERTY)) continue;
    if (auto e = event_of(ev, device_zone)) out.events.push_back(std::move(*e));
  }
  if (out.events.empty()) throw InvalidEvent("The calendar holds no event.");
  return out;
}

}  // namespace workspace::calendar
