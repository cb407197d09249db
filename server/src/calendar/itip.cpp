/*
 * Converts between calendar events and iCalendar text through libical. On the way out, itip_text
 * builds a VCALENDAR, adds the zone's VTIMEZONE where needed and appends the VEVENTs that
 * vevent_of makes. On the way in, read_calendar parses the text, has event_of read one VEVENT at a
 * time, checks the repetitions, and joins changed occurrences to their series in a second pass.
 * Events hold UTC milliseconds while the library holds clock fields in a zone, so zone_of must
 * give the same zone wherever one event is converted.
 */
#include "calendar/itip.h"

#include <libical/ical.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "calendar/calendar_limits.h"
#include "calendar/recurrence.h"

namespace workspace::calendar {

namespace {

// Freeing a component frees its children too. Only the root belongs in a ComponentPtr; a child
// held by a second one would be freed twice.
struct ComponentFree {
  void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using ComponentPtr = std::unique_ptr<icalcomponent, ComponentFree>;

// For a property that is not attached to a component; once attached, the component frees it.
struct PropertyFree {
  void operator()(icalproperty* p) const { icalproperty_free(p); }
};
using PropertyPtr = std::unique_ptr<icalproperty, PropertyFree>;

time_t seconds_of(std::int64_t ms) {
  // Rounds down on both sides of 1970: 1500 gives 1, and -1500 gives -2499 / 1000, which is -2.
  // Plain division would round negative times up towards zero.
  return static_cast<time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
}

// An empty or unknown name falls back to UTC, so callers get a zone they can use without a null
// check.
icaltimezone* zone_of(const std::string& name) {
  icaltimezone* zone = name.empty() ? nullptr : find_time_zone(name);
  return zone ? zone : icaltimezone_get_utc_timezone();
}

// Compares pointers, which holds for the fallback of zone_of because both come from the same
// library call.
bool is_utc(icaltimezone* zone) { return zone == icaltimezone_get_utc_timezone(); }

// A DTSTART/DTEND property for an instant of the event.
// Zoned times name the zone by its IANA name, which is also the TZID of the
// VTIMEZONE sent along.
icalproperty* time_property(icalproperty* (*make)(icaltimetype), std::int64_t ms, bool all_day,
                            icaltimezone* zone, const std::string& zone_name) {
  // The instant is turned into the zone's clock before the time of day is cut off.
  // 2024-08-26T22:00Z is midnight in Paris, so an all-day event there gets the date 27 August; in
  // UTC it would come out as the 26th.
  icaltimetype t = icaltime_from_timet_with_zone(seconds_of(ms), all_day ? 1 : 0, zone);
  if (all_day) {
    t.zone = nullptr;
    return make(t);
  }
  if (is_utc(zone)) {
    t.zone = icaltimezone_get_utc_timezone();
    return make(t);
  }
  // The value is now bare clock time, and the TZID parameter alone tells the reader which zone it
  // is in.
  t.zone = nullptr;
  icalproperty* p = make(t);
  icalproperty_add_parameter(p, icalparameter_new_tzid(zone_name.c_str()));
  return p;
}

std::string without_mailto(const char* value) {
  std::string v = value ? value : "";
  // The prefix is matched in any letter case, as "MAILTO:" is common in calendar files. A null
  // value ends up as an empty text.
  if (v.size() >= 7 && strncasecmp(v.c_str(), "mailto:", 7) == 0) v = v.substr(7);
  return v;
}

std::string text_of(icalcomponent* c, icalproperty_kind kind) {
  icalproperty* p = icalcomponent_get_first_property(c, kind);
  // A missing property and a value the library cannot give both read as empty.
  if (!p) return "";
  const char* v = icalproperty_get_value_as_string(p);
  return v ? v : "";
}

// Keeps the text within `max` bytes without cutting a UTF-8 sequence.
std::string clipped(std::string text, std::size_t max) {
  if (text.size() <= max) return text;
  // text[end] is the first byte to be dropped. If it continues a character, the cut moves back to
  // that character's lead byte: "aé" is 3 bytes, and clipping it to 2 steps back to 1 and leaves
  // "a".
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

// The IANA name behind a TZID ("/freeassociation.sourceforge.net/Europe/Paris"
// and "Europe/Paris" both give "Europe/Paris"); empty when it names no known zone.
std::string iana_name(const std::string& tzid) {
  // The whole name is tried first, so that a plain "Europe/Paris" is not cut at its own slash.
  if (find_time_zone(tzid)) return tzid;
  // Leading segments are dropped one at a time, so the longest known tail wins.
  for (std::size_t slash = tzid.find('/'); slash != std::string::npos;
       slash = tzid.find('/', slash + 1)) {
    std::string rest = tzid.substr(slash + 1);
    if (!rest.empty() && find_time_zone(rest)) return rest;
  }
  return "";
}

// What one VEVENT says: the event, and for an occurrence of a series the
// start the series' rule gives it.
struct ReadEvent {
  CalendarEvent event;
  // Set when the VEVENT carries a RECURRENCE-ID; read_calendar uses it to tell changed occurrences
  // from events.
  std::optional<std::int64_t> recurrence_id;
  std::vector<std::pair<std::string, std::string>> answers;  // guest, status
  std::string refused;  // why its repetition cannot be kept; empty when it can
};

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Gives nothing when the start is missing or invalid, or when a RECURRENCE-ID is present but
// invalid. Other parts that cannot be used are left out or replaced by a default, and a repetition
// that cannot be kept is reported in `refused` with the rest of the event still filled in.
std::optional<ReadEvent> event_of(icalcomponent* vevent, const std::string& device_zone) {
  ReadEvent read;
  CalendarEvent& e = read.event;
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

  // A known TZID on the start decides the zone. Without one, a time marked UTC leaves the name
  // empty, which means UTC, and a time with no zone at all is read on the device's clock.
  std::string zone_name;
  if (icalparameter* tzid = icalproperty_get_first_parameter(dtstart, ICAL_TZID_PARAMETER))
    zone_name = iana_name(icalparameter_get_tzid(tzid));
  if (zone_name.empty() && !icaltime_is_utc(start)) zone_name = iana_name(device_zone);
  // A date has no zone of its own, so an all-day event begins at midnight where the device is,
  // whatever TZID it came with.
  if (start.is_date) zone_name = iana_name(device_zone);
  e.time_zone = zone_name;
  icaltimezone* wall = zone_of(zone_name);

  // The zone a time carries goes before the event's own. A date becomes midnight in the event's
  // zone. `t` is a copy, so the caller's value keeps its date flag.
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
    // The day is added to the calendar date, before the conversion to an instant, so it follows
    // the zone's clock: in Paris 31 March 2024 comes out as 23 hours. A timed event without a
    // usable end gets no length.
    if (start.is_date) icaltime_adjust(&next, 1, 0, 0, 0);
    e.ends_at = instant(next);
  } else {
    e.ends_at = instant(end);
  }
  // An end before the start is pulled up to the start, so a length taken as end minus start is not
  // negative. An all-day event left without length then gets 24 hours.
  if (e.ends_at < e.starts_at) e.ends_at = e.starts_at;
  if (e.all_day && e.ends_at == e.starts_at) e.ends_at = e.starts_at + 86'400'000;

  // The rule, then the extra and excluded dates, each written again in UTC
  // (or as a date) so no VTIMEZONE is needed later.
  std::string rule;
  if (icalproperty* rrule = icalcomponent_get_first_property(vevent, ICAL_RRULE_PROPERTY)) {
    const char* text = icalproperty_get_value_as_string(rrule);
    rule = text ? text : "";
  }
  std::vector<std::string> dates;
  // Appends one property line to `dates` for each usable date of the given kind; invalid ones are
  // skipped.
  auto add_dates = [&](icalproperty_kind kind) {
    for (icalproperty* p = icalcomponent_get_first_property(vevent, kind); p;
         p = icalcomponent_get_next_property(vevent, kind)) {
      icaltimetype when;
      if (kind == ICAL_EXDATE_PROPERTY) {
        when = icalproperty_get_exdate(p);
      } else {
        icaldatetimeperiodtype value = icalproperty_get_rdate(p);
        // An RDATE may hold a period instead of a time. Its start is kept and its length falls
        // away.
        when = icaltime_is_null_time(value.time) ? value.period.start : value.time;
      }
      if (icaltime_is_null_time(when) || !icaltime_is_valid_time(when)) continue;
      // Null stands for RDATE, whose constructor takes a date-time-or-period struct and so cannot
      // share this pointer type.
      auto make = kind == ICAL_EXDATE_PROPERTY ? icalproperty_new_exdate : nullptr;
      PropertyPtr plain;
      icaltimetype written;
      if (when.is_date) {
        written = when;
        written.zone = nullptr;
      } else {
        // The property's own TZID comes first, then a UTC mark, then the event's zone. A TZID that
        // names no known zone also ends at the event's zone.
        icaltimezone* z = wall;
        if (icalparameter* tzid = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER)) {
          std::string name = iana_name(icalparameter_get_tzid(tzid));
          if (!name.empty()) z = zone_of(name);
        } else if (icaltime_is_utc(when)) {
          z = icaltimezone_get_utc_timezone();
        }
        // Clearing the zone leaves `z` as the single statement of how the clock fields are to be
        // read. 09:00 on 27 August 2024 in Paris is then written as 20240827T070000Z.
        when.zone = nullptr;
        time_t t = icaltime_as_timet_with_zone(when, z);
        written = icaltime_from_timet_with_zone(t, 0, icaltimezone_get_utc_timezone());
      }
      if (make) {
        plain.reset(make(written));
      } else {
        icaldatetimeperiodtype value{};
        value.time = written;
        value.period = icalperiodtype_null_period();
        plain.reset(icalproperty_new_rdate(value));
      }
      // Both properties hold a date with time unless they say otherwise, so a bare date has to
      // declare its type to be read back as one.
      if (when.is_date)
        icalproperty_add_parameter(plain.get(), icalparameter_new_value(ICAL_VALUE_DATE));
      // The returned buffer belongs to the caller and has to be freed. It ends in a line break,
      // which is trimmed because the lines are joined with "\n" below.
      char* line = icalproperty_as_ical_string_r(plain.get());
      std::string text = line ? line : "";
      std::free(line);
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      dates.push_back(text);
    }
  };
  add_dates(ICAL_RDATE_PROPERTY);
  // Counted between the two calls because an added date alone makes an event repeat, while an
  // excluded date without a rule does not.
  std::size_t extra_dates = dates.size();
  add_dates(ICAL_EXDATE_PROPERTY);
  // With dates the stored text is "RRULE:" plus the rule, followed by one line per date; without
  // dates it is the bare rule, such as "FREQ=DAILY". An event that has added dates but no rule,
  // and whose lines cannot be kept, becomes a single event without being refused.
  if (!rule.empty() || extra_dates > 0) {
    std::string lines = rule.empty() ? "" : "RRULE:" + rule;
    for (const auto& d : dates) lines += (lines.empty() ? "" : "\n") + d;
    // Dates that cannot be kept fall away before the rule does.
    if (lines.size() <= limits::kMaxRecurrenceLength && !recurrence_fault(lines))
      e.recurrence = dates.empty() ? rule : lines;
    else if (!rule.empty() && !recurrence_fault(rule))
      e.recurrence = rule;
    else if (!rule.empty())
      read.refused = recurrence_fault(rule).value_or("");
  }

  if (icalproperty* org = icalcomponent_get_first_property(vevent, ICAL_ORGANIZER_PROPERTY)) {
    std::string address = without_mailto(icalproperty_get_organizer(org));
    if (is_plain_address(address)) e.organizer = address;
  }
  for (icalproperty* a = icalcomponent_get_first_property(vevent, ICAL_ATTENDEE_PROPERTY); a;
       a = icalcomponent_get_next_property(vevent, ICAL_ATTENDEE_PROPERTY)) {
    std::string address = without_mailto(icalproperty_get_attendee(a));
    // A skipped guest's answer is skipped too, since answers are collected further down in the
    // same pass.
    if (!is_plain_address(address) || e.attendees.size() >= limits::kMaxAttendees) continue;
    e.attendees.push_back(address);
    if (icalparameter* status = icalproperty_get_first_parameter(a, ICAL_PARTSTAT_PARAMETER)) {
      // Lower case is the form CalendarEvent::replies uses. Statuses that are no answer, such as
      // "needs-action", pass through as well.
      const char* text = icalparameter_enum_to_string(icalparameter_get_partstat(status));
      if (text) read.answers.emplace_back(address, lower(text));
    }
  }
  if (icalproperty* rid = icalcomponent_get_first_property(vevent, ICAL_RECURRENCEID_PROPERTY)) {
    icaltimetype when = icalproperty_get_recurrenceid(rid);
    // The whole VEVENT is dropped here. Returned without its recurrence_id, it would be taken for
    // an event of its own.
    if (icaltime_is_null_time(when) || !icaltime_is_valid_time(when)) return std::nullopt;
    if (icalparameter* tzid = icalproperty_get_first_parameter(rid, ICAL_TZID_PARAMETER)) {
      std::string name = iana_name(icalparameter_get_tzid(tzid));
      if (!name.empty()) when.zone = zone_of(name);
    }
    // A date becomes midnight in the event's zone, just as the start of an all-day series does, so
    // the two can be compared as instants.
    read.recurrence_id = instant(when);
  }
  return read;
}

}  // namespace

// itip_message puts these names into the MIME type's method parameter.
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

namespace {

// The VEVENT of the series (`change` null) or of one occurrence.
icalcomponent* vevent_of(const CalendarEvent& e, ItipMethod method, const std::string& organizer,
                         std::int64_t now_seconds, const std::optional<ItipReply>& reply,
                         const OccurrenceChange* change) {
  icaltimezone* zone = zone_of(e.time_zone);
  // The component has no owner until the caller adds it to a calendar, which then frees it.
  icalcomponent* ev = icalcomponent_new(ICAL_VEVENT_COMPONENT);
  icalcomponent_add_property(ev, icalproperty_new_uid(e.uid.c_str()));
  icalcomponent_add_property(
      ev, icalproperty_new_dtstamp(icaltime_from_timet_with_zone(
              static_cast<time_t>(now_seconds), 0, icaltimezone_get_utc_timezone())));
  icalcomponent_add_property(ev, icalproperty_new_sequence(static_cast<int>(e.sequence)));
  // A change brings its own times and texts. The uid, sequence, zone and day kind still come from
  // the series.
  std::int64_t starts_at = change ? change->starts_at : e.starts_at;
  std::int64_t ends_at = change ? change->ends_at : e.ends_at;
  const std::string& summary = change ? change->summary : e.summary;
  const std::string& location = change ? change->location : e.location;
  const std::string& description = change ? change->description : e.description;
  // Names the start the rule gives, which may differ from the DTSTART below when the occurrence
  // was moved. It is written in the same zone and day kind as DTSTART, so a calendar can match it
  // against the series.
  if (change) {
    icalcomponent_add_property(
        ev, time_property(icalproperty_new_recurrenceid, change->recurrence_id, e.all_day, zone,
                          e.time_zone));
  }
  icalcomponent_add_property(
      ev, time_property(icalproperty_new_dtstart, starts_at, e.all_day, zone, e.time_zone));
  icalcomponent_add_property(
      ev, time_property(icalproperty_new_dtend, ends_at, e.all_day, zone, e.time_zone));
  icalcomponent_add_property(ev, icalproperty_new_summary(summary.c_str()));
  if (!location.empty())
    icalcomponent_add_property(ev, icalproperty_new_location(location.c_str()));
  if (!description.empty() && method != ItipMethod::reply)
    icalcomponent_add_property(ev, icalproperty_new_description(description.c_str()));
  // The rule belongs on the series alone; on a changed occurrence it would make that occurrence
  // repeat by itself.
  if (!change) {
    if (auto parts = split_recurrence(e.recurrence)) {
      if (!parts->rule.empty())
        icalcomponent_add_property(
            ev, icalproperty_new_rrule(icalrecurrencetype_from_string(parts->rule.c_str())));
      for (const auto& line : parts->exception_lines) {
        // Each line is a whole property, such as "EXDATE:20240827T070000Z", and is parsed anew.
        // One that the library cannot parse is left out.
        if (icalproperty* ex = icalproperty_new_from_string(line.c_str()))
          icalcomponent_add_property(ev, ex);
      }
    }
  }
  // Replies and published events carry no STATUS.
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
    // An answer is asked for just where none has been given, so a guest's own reply does not
    // request one.
    if (status == ICAL_PARTSTAT_NEEDSACTION)
      icalproperty_add_parameter(a, icalparameter_new_rsvp(ICAL_RSVP_TRUE));
    icalcomponent_add_property(ev, a);
  };
  // A reply lists the answering guest alone, as iTIP requires. It is the presence of `reply`, not
  // the method, that decides this.
  if (reply) {
    add_attendee(reply->attendee,
                 reply->accepted ? ICAL_PARTSTAT_ACCEPTED : ICAL_PARTSTAT_DECLINED);
  } else {
    for (const auto& address : e.attendees) add_attendee(address, ICAL_PARTSTAT_NEEDSACTION);
  }
  return ev;
}

}  // namespace

std::string itip_text(const CalendarEvent& e, ItipMethod method, const std::string& organizer,
                      std::int64_t now_seconds, const std::optional<ItipReply>& reply,
                      std::optional<std::int64_t> occurrence) {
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
  // UTC times and plain dates refer to no zone, so they need no VTIMEZONE. A zone name that is not
  // known has already become UTC in zone_of.
  if (!is_utc(zone) && !e.all_day) {
    if (icalcomponent* vtimezone = icaltimezone_get_component(zone)) {
      // The zone's component belongs to the library. The clone can be renamed here and freed with
      // the calendar without touching the library's copy.
      icalcomponent* copy = icalcomponent_new_clone(vtimezone);
      // The library's own TZID can differ from the plain IANA name, while time_property writes
      // e.time_zone into the times. The two must be equal for a reader to find the zone.
      if (icalproperty* tzid = icalcomponent_get_first_property(copy, ICAL_TZID_PROPERTY))
        icalproperty_set_tzid(tzid, e.time_zone.c_str());
      icalcomponent_add_component(cal.get(), copy);
    }
  }
  if (occurrence) {
    // One occurrence: its change when it has one, else the rule's own time.
    OccurrenceChange one{*occurrence, *occurrence, *occurrence + (e.ends_at - e.starts_at),
                         e.summary,   e.location,  e.description};
    // A matching change replaces the default whole, moved times and texts included.
    for (const auto& c : e.changes)
      if (c.recurrence_id == *occurrence) one = c;
    icalcomponent_add_component(cal.get(),
                                vevent_of(e, method, organizer, now_seconds, reply, &one));
  } else {
    icalcomponent_add_component(cal.get(),
                                vevent_of(e, method, organizer, now_seconds, reply, nullptr));
    // A reply answers for the series as a whole, so changed occurrences are not sent along with
    // it.
    if (method != ItipMethod::reply) {
      for (const auto& c : e.changes)
        icalcomponent_add_component(cal.get(),
                                    vevent_of(e, method, organizer, now_seconds, reply, &c));
    }
  }

  char* text = icalcomponent_as_ical_string_r(cal.get());
  std::string out = text ? text : "";
  std::free(text);
  return out;
}

// Throws InvalidEvent when the text is too large, is no calendar or yields nothing that can be
// kept. A single bad VEVENT does not fail the rest: it is skipped, or listed in `refused` when its
// repetition is the trouble.
ReceivedCalendar read_calendar(const std::string& text, const std::string& device_zone) {
  if (text.size() > limits::kMaxCalendarTextLength)
    throw InvalidEvent("The calendar is too large to read.");
  // The library's error number outlives a call. It is cleared before parsing and again after, so
  // an old error does not affect this text and one from this text does not linger. Success is
  // judged by the returned component.
  icalerror_clear_errno();
  ComponentPtr root(icalparser_parse_string(text.c_str()));
  icalerror_clear_errno();
  if (!root) throw InvalidEvent("This is not an iCalendar text.");
  ReceivedCalendar out;
  icalcomponent* cal = root.get();
  // The parser wraps several top-level components in an XROOT. The first VCALENDAR is then the one
  // read, and `cal` merely points into what `root` owns.
  if (icalcomponent_isa(cal) == ICAL_XROOT_COMPONENT)
    cal = icalcomponent_get_first_component(cal, ICAL_VCALENDAR_COMPONENT);
  if (!cal || icalcomponent_isa(cal) != ICAL_VCALENDAR_COMPONENT)
    throw InvalidEvent("This is not an iCalendar text.");
  if (icalproperty* m = icalcomponent_get_first_property(cal, ICAL_METHOD_PROPERTY)) {
    const char* v = icalproperty_get_value_as_string(m);
    out.method = v ? v : "";
  }
  std::vector<ReadEvent> moved;
  std::size_t read = 0;
  // Checking a rule may cost the calendar library a search; all the rules of
  // one text share one budget.
  auto began = std::chrono::steady_clock::now();
  for (icalcomponent* ev = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT); ev;
       ev = icalcomponent_get_next_component(cal, ICAL_VEVENT_COMPONENT)) {
    // Skipped VEVENTs count too, so the limit bounds the work done and not just the events kept.
    // Those beyond it are not looked at.
    if (++read > limits::kMaxEventsPerImport) break;
    auto e = event_of(ev, device_zone);
    if (!e) continue;
    // Set aside for the second pass because a changed occurrence may stand before its series in
    // the text.
    if (e->recurrence_id) {
      moved.push_back(std::move(*e));
      continue;
    }
    if (e->refused.empty() && !e->event.recurrence.empty()) {
      // The time is looked at before each check, and a check already begun runs to its end. Once
      // the budget is spent, further repeating events are refused, while single events are still
      // read.
      if (std::chrono::steady_clock::now() - began >
          std::chrono::milliseconds(limits::kMaxCalendarCheckMillis)) {
        e->refused = "The calendar's repetitions take too long to check.";
      } else {
        const CalendarEvent& s = e->event;
        e->refused = series_fault({s.starts_at, s.ends_at, s.all_day, s.recurrence, s.time_zone})
                         .value_or("");
      }
    }
    // A refused event takes its guests' answers with it, as they are collected after this point.
    if (!e->refused.empty()) {
      out.refused.push_back({e->event.uid, e->event.summary, e->refused});
      continue;
    }
    for (auto& [attendee, status] : e->answers)
      out.answers.push_back({e->event.uid, attendee, status});
    out.events.push_back(std::move(e->event));
  }
  // A changed occurrence joins its series when the text holds it.
  for (ReadEvent& m : moved) {
    OccurrenceChange change{*m.recurrence_id, m.event.starts_at, m.event.ends_at,
                            m.event.summary,  m.event.location,  m.event.description};
    auto series = std::find_if(out.events.begin(), out.events.end(), [&](const CalendarEvent& e) {
      // Without the test for an empty uid, occurrences and series that both lack one would be
      // joined by chance. An event that does not repeat is no series, even under the same uid.
      return !e.uid.empty() && e.uid == m.event.uid && !e.recurrence.empty();
    });
    if (series != out.events.end()) {
      // Changes beyond the limit are dropped and not listed in `occurrences` either.
      if (series->changes.size() < limits::kMaxChangedOccurrences)
        series->changes.push_back(std::move(change));
    } else {
      // The series is not among the kept events, so the change is handed back with its uid,
      // organiser and sequence. This also happens to the changes of a series that was refused
      // above.
      out.occurrences.push_back(
          {m.event.uid, m.event.organizer, m.event.sequence, std::move(change)});
    }
  }
  // Refusals become an error just when nothing else was kept, and the first one supplies the
  // reason. Otherwise they stay in out.refused beside the kept events.
  if (out.events.empty() && out.occurrences.empty()) {
    if (!out.refused.empty())
      throw InvalidEvent("The event's repetition cannot be kept: " + out.refused.front().detail);
    throw InvalidEvent("The calendar holds no event.");
  }
  return out;
}

}  // namespace workspace::calendar
