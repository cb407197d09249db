#include "calendar/recurrence.h"

#include <algorithm>
#include <memory>
#include <regex>
#include <sstream>

#include "calendar/calendar_limits.h"

namespace workspace::calendar {

namespace {

struct PropertyFree {
  void operator()(icalproperty* p) const { icalproperty_free(p); }
};
using PropertyPtr = std::unique_ptr<icalproperty, PropertyFree>;

struct IteratorFree {
  void operator()(icalrecur_iterator* i) const { icalrecur_iterator_free(i); }
};
using IteratorPtr = std::unique_ptr<icalrecur_iterator, IteratorFree>;

// An exception date: a date-time (compared as wall clock in the series' zone)
// or a whole date.
struct Exception {
  icaltimetype local;
  bool is_date;
};

struct ParsedRecurrence {
  icalrecurrencetype rule;
  std::vector<Exception> exceptions;
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The rule and exception lines; `fault` names what is wrong.
std::optional<ParsedRecurrence> parse(const std::string& text, icaltimezone* zone,
                                      std::string& fault) {
  std::optional<icalrecurrencetype> rule;
  std::vector<Exception> exceptions;
  for (const std::string& line : lines_of(text)) {
    auto colon = line.find(':');
    std::string name = upper(line.substr(0, std::min(line.find(';'), colon)));
    if (colon == std::string::npos || name == "RRULE") {
      if (rule) {
        fault = "`recurrence` may hold only one rule.";
        return std::nullopt;
      }
      std::string value = colon == std::string::npos ? line : line.substr(colon + 1);
      icalerror_clear_errno();
      icalrecurrencetype parsed = icalrecurrencetype_from_string(value.c_str());
      if (parsed.freq == ICAL_NO_RECURRENCE || icalerrno != ICAL_NO_ERROR) {
        icalerror_clear_errno();
        fault = "`recurrence` is not an iCalendar rule such as FREQ=WEEKLY: " + value;
        return std::nullopt;
      }
      rule = parsed;
    } else if (name == "EXDATE") {
      icalerror_clear_errno();
      PropertyPtr property(icalproperty_new_from_string(line.c_str()));
      if (!property || icalproperty_isa(property.get()) != ICAL_EXDATE_PROPERTY) {
        icalerror_clear_errno();
        fault = "`recurrence` has an exception that cannot be read: " + line;
        return std::nullopt;
      }
      icaltimetype when = icalproperty_get_exdate(property.get());
      if (icaltime_is_null_time(when) || !icaltime_is_valid_time(when)) {
        fault = "`recurrence` has an exception that cannot be read: " + line;
        return std::nullopt;
      }
      icaltimezone* from_zone = nullptr;
      if (icalparameter* tzid =
              icalproperty_get_first_parameter(property.get(), ICAL_TZID_PARAMETER)) {
        from_zone = find_time_zone(icalparameter_get_tzid(tzid));
        if (!from_zone) {
          fault = "`recurrence` has an exception in an unknown time zone: " + line;
          return std::nullopt;
        }
      } else if (icaltime_is_utc(when)) {
        from_zone = icaltimezone_get_utc_timezone();
      }
      if (!when.is_date && from_zone) {
        // Read as wall clock in the series' zone, where occurrences are made.
        icaltimetype absolute = when;
        absolute.zone = nullptr;
        time_t t = icaltime_as_timet_with_zone(absolute, from_zone);
        when = icaltime_from_timet_with_zone(t, 0, zone);
      }
      when.zone = nullptr;
      exceptions.push_back({when, when.is_date != 0});
    } else {
      fault = "`recurrence` may hold only RRULE and EXDATE lines.";
      return std::nullopt;
    }
  }
  if (!rule) {
    fault = "`recurrence` holds no rule.";
    return std::nullopt;
  }
  return ParsedRecurrence{*rule, std::move(exceptions)};
}

bool excluded(const icaltimetype& local, const std::vector<Exception>& exceptions) {
  return std::any_of(exceptions.begin(), exceptions.end(), [&](const Exception& e) {
    if (e.is_date)
      return e.local.year == local.year && e.local.month == local.month && e.local.day == local.day;
    return icaltime_compare(e.local, local) == 0;
  });
}

// Wall clock in `zone` of an instant, without a zone attached (floating).
icaltimetype local_time(std::int64_t utc_ms, icaltimezone* zone) {
  std::int64_t seconds = utc_ms >= 0 ? utc_ms / 1000 : (utc_ms - 999) / 1000;
  icaltimetype t = icaltime_from_timet_with_zone(static_cast<time_t>(seconds), 0, zone);
  t.zone = nullptr;
  return t;
}

std::int64_t instant_of(icaltimetype local, icaltimezone* zone) {
  local.zone = nullptr;
  return static_cast<std::int64_t>(icaltime_as_timet_with_zone(local, zone)) * 1000;
}

bool overlaps(std::int64_t start, std::int64_t end, std::int64_t from, std::int64_t to) {
  if (start >= to) return false;
  return end > from || (end == start && start >= from);
}

}  // namespace

icaltimezone* find_time_zone(const std::string& name) {
  static const std::regex shape(R"(^[A-Za-z][A-Za-z0-9_+\-]*(/[A-Za-z0-9_+\-]+)*$)");
  if (name.empty() || name.size() > limits::kMaxTimeZoneLength) return nullptr;
  if (name == "UTC" || name == "Etc/UTC") return icaltimezone_get_utc_timezone();
  if (!std::regex_match(name, shape)) return nullptr;
  return icaltimezone_get_builtin_timezone(name.c_str());
}

std::optional<std::string> recurrence_fault(const std::string& recurrence) {
  std::string fault;
  if (!parse(recurrence, icaltimezone_get_utc_timezone(), fault)) return fault;
  return std::nullopt;
}

std::optional<RecurrenceParts> split_recurrence(const std::string& recurrence) {
  RecurrenceParts parts;
  for (const std::string& line : lines_of(recurrence)) {
    auto colon = line.find(':');
    std::string name = upper(line.substr(0, std::min(line.find(';'), colon)));
    if (colon == std::string::npos)
      parts.rule = line;
    else if (name == "RRULE")
      parts.rule = line.substr(colon + 1);
    else
      parts.exception_lines.push_back(line);
  }
  if (parts.rule.empty()) return std::nullopt;
  return parts;
}

std::vector<Occurrence> occurrences(const Series& series, std::int64_t from, std::int64_t to,
                                    std::size_t max_count) {
  std::vector<Occurrence> out;
  if (series.recurrence.empty()) {
    if (overlaps(series.starts_at, series.ends_at, from, to))
      out.push_back({series.starts_at, series.ends_at});
    return out;
  }
  icaltimezone* zone =
      series.time_zone.empty() ? icaltimezone_get_utc_timezone() : find_time_zone(series.time_zone);
  if (!zone) zone = icaltimezone_get_utc_timezone();
  std::string fault;
  auto parsed = parse(series.recurrence, zone, fault);
  if (!parsed) return out;

  std::int64_t sub_second = ((series.starts_at % 1000) + 1000) % 1000;
  icaltimetype first = local_time(series.starts_at, zone);
  std::int64_t duration = series.ends_at - series.starts_at;
  int days = 0;
  if (series.all_day) {
    // Whole days between the local dates of start and end (exclusive end).
    icaltimetype last = local_time(series.ends_at, zone);
    first.hour = first.minute = first.second = 0;
    last.hour = last.minute = last.second = 0;
    days = static_cast<int>((icaltime_as_timet(last) - icaltime_as_timet(first) + 43'200) / 86'400);
    if (days < 1) days = 1;
  }
  IteratorPtr iterator(icalrecur_iterator_new(parsed->rule, first));
  if (!iterator) return out;
  std::size_t scanned = 0;
  for (icaltimetype t = icalrecur_iterator_next(iterator.get()); !icaltime_is_null_time(t);
       t = icalrecur_iterator_next(iterator.get())) {
    if (++scanned > limits::kMaxOccurrencesScanned || out.size() >= max_count) break;
    t.zone = nullptr;
    std::int64_t start = instant_of(t, zone) + sub_second;
    std::int64_t end = start + duration;
    if (series.all_day) {
      icaltimetype after = t;
      icaltime_adjust(&after, days, 0, 0, 0);
      end = instant_of(after, zone);
    }
    if (start >= to) break;
    if (excluded(t, parsed->exceptions)) continue;
    if (overlaps(start, end, from, to)) out.push_back({start, end});
  }
  return out;
}

}  // namespace workspace::calendar
