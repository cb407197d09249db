#include "calendar/recurrence.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <numeric>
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

// An extra or excluded date: a date-time (as wall clock in the series' zone)
// or a whole date.
struct ListedDate {
  icaltimetype local;
  bool is_date;
};

struct ParsedRecurrence {
  std::optional<icalrecurrencetype> rule;
  std::vector<ListedDate> exceptions;
  std::vector<ListedDate> additions;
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

// The date of an EXDATE or RDATE line, as wall clock in `zone`.
std::optional<ListedDate> date_of_line(const std::string& line, icalproperty_kind kind,
                                       icaltimezone* zone) {
  icalerror_clear_errno();
  PropertyPtr property(icalproperty_new_from_string(line.c_str()));
  icalerror_clear_errno();
  if (!property || icalproperty_isa(property.get()) != kind) return std::nullopt;
  icaltimetype when;
  if (kind == ICAL_EXDATE_PROPERTY) {
    when = icalproperty_get_exdate(property.get());
  } else {
    icaldatetimeperiodtype value = icalproperty_get_rdate(property.get());
    when = icaltime_is_null_time(value.time) ? value.period.start : value.time;
  }
  if (icaltime_is_null_time(when) || !icaltime_is_valid_time(when)) return std::nullopt;
  icaltimezone* from_zone = nullptr;
  if (icalparameter* tzid = icalproperty_get_first_parameter(property.get(), ICAL_TZID_PARAMETER)) {
    from_zone = find_time_zone(icalparameter_get_tzid(tzid));
    if (!from_zone) return std::nullopt;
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
  return ListedDate{when, when.is_date != 0};
}

bool has(const short* by) { return by[0] != ICAL_RECURRENCE_ARRAY_MAX; }

template <std::size_t N>
std::size_t count_of(const short (&by)[N]) {
  std::size_t n = 0;
  while (n < N && by[n] != ICAL_RECURRENCE_ARRAY_MAX) ++n;
  return n;
}

// The most days month `m` (1-12) can have.
int longest_month(int m) {
  static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m >= 1 && m <= 12 ? days[m - 1] : 31;
}

// Whether the day-of-month limits name no day that any of the listed months
// has (30 February, 31 April).
bool no_day_in_months(const icalrecurrencetype& r) {
  if (!has(r.by_month) || !has(r.by_month_day) || has(r.by_year_day) || has(r.by_week_no))
    return false;
  for (std::size_t i = 0; i < count_of(r.by_month); ++i) {
    int month = icalrecurrencetype_month_month(r.by_month[i]);
    for (std::size_t j = 0; j < count_of(r.by_month_day); ++j)
      if (std::abs(r.by_month_day[j]) <= longest_month(month)) return false;
  }
  return true;
}

// Whether every weekday is named with its position in the month ("1MO") and
// none of those can fall on a named day of the month (the first Monday is
// never the 13th). Days are compared as the widest ranges they can take.
bool weekdays_miss_month_days(const icalrecurrencetype& r) {
  bool monthly =
      r.freq == ICAL_MONTHLY_RECURRENCE || (r.freq == ICAL_YEARLY_RECURRENCE && has(r.by_month));
  if (!monthly || !has(r.by_day) || !has(r.by_month_day) || has(r.by_year_day) || has(r.by_week_no))
    return false;
  struct Range {
    int low, high;
  };
  auto day_range = [](int d) {  // 1..31 or -1..-31
    return d > 0 ? Range{d, d} : Range{28 + d + 1, 31 + d + 1};
  };
  for (std::size_t i = 0; i < count_of(r.by_day); ++i) {
    int n = icalrecurrencetype_day_position(r.by_day[i]);
    if (n == 0) return false;
    Range weekday = n > 0 ? Range{(n - 1) * 7 + 1, n * 7} : Range{28 + 7 * n + 1, 31 + 7 * (n + 1)};
    for (std::size_t j = 0; j < count_of(r.by_month_day); ++j) {
      Range day = day_range(r.by_month_day[j]);
      if (day.low <= weekday.high && weekday.low <= day.high) return false;
    }
  }
  return true;
}

// The most dates one period of the rule can hold, for BYSETPOS: expanded
// days times expanded times of day.
std::size_t period_size(const icalrecurrencetype& r) {
  std::size_t days = 1;
  std::size_t weekdays = 0;
  for (std::size_t i = 0; i < count_of(r.by_day); ++i)
    weekdays += icalrecurrencetype_day_position(r.by_day[i]) == 0 ? 5 : 1;
  switch (r.freq) {
    case ICAL_WEEKLY_RECURRENCE:
      days = has(r.by_day) ? count_of(r.by_day) : 1;
      break;
    case ICAL_MONTHLY_RECURRENCE:
      days = has(r.by_month_day) ? count_of(r.by_month_day) : has(r.by_day) ? weekdays : 1;
      break;
    case ICAL_YEARLY_RECURRENCE:
      days = 366;
      if (has(r.by_month) && !has(r.by_year_day) && !has(r.by_week_no))
        days = count_of(r.by_month) * (has(r.by_month_day) ? count_of(r.by_month_day)
                                       : has(r.by_day)     ? weekdays
                                                           : 1);
      break;
    default:
      break;
  }
  std::size_t times = std::max<std::size_t>(1, count_of(r.by_hour)) *
                      std::max<std::size_t>(1, count_of(r.by_minute)) *
                      std::max<std::size_t>(1, count_of(r.by_second));
  return days * times;
}

const char* every(icalrecurrencetype_frequency f) {
  switch (f) {
    case ICAL_SECONDLY_RECURRENCE:
      return "every second";
    case ICAL_MINUTELY_RECURRENCE:
      return "every minute";
    case ICAL_HOURLY_RECURRENCE:
      return "every hour";
    case ICAL_DAILY_RECURRENCE:
      return "every day";
    case ICAL_WEEKLY_RECURRENCE:
      return "every week";
    case ICAL_MONTHLY_RECURRENCE:
      return "every month";
    default:
      return "every year";
  }
}

// Why a rule is refused before any expansion: a frequency finer than its
// limits need (the calendar library would step through every second or
// minute of the time the limits leave out), limits that name no date, or
// too long a count. The text is the `detail` of a 400 answer.
std::optional<std::string> rule_fault(const icalrecurrencetype& r) {
  const std::string rule = std::string("`recurrence` repeats ") + every(r.freq);
  bool day_limits = has(r.by_day) || has(r.by_month_day) || has(r.by_year_day) ||
                    has(r.by_week_no) || has(r.by_month);
  if (r.interval < 1) return "`recurrence` needs an INTERVAL of at least 1.";
  if (r.count < 0 || r.count > limits::kMaxRuleCount)
    return "`recurrence` may count at most " + std::to_string(limits::kMaxRuleCount) +
           " occurrences; end a longer series with UNTIL.";
  if (r.freq == ICAL_SECONDLY_RECURRENCE || r.freq == ICAL_MINUTELY_RECURRENCE ||
      r.freq == ICAL_HOURLY_RECURRENCE) {
    bool same_or_coarser = day_limits || has(r.by_hour) || has(r.by_set_pos) ||
                           (r.freq != ICAL_HOURLY_RECURRENCE && has(r.by_minute)) ||
                           (r.freq == ICAL_SECONDLY_RECURRENCE && has(r.by_second));
    if (same_or_coarser)
      return rule +
             " but is limited to certain seconds, minutes, hours, days or months: repeat daily, "
             "weekly, monthly or yearly at those times instead (such as FREQ=DAILY;BYHOUR=9).";
    return std::nullopt;
  }
  if (r.freq == ICAL_DAILY_RECURRENCE) {
    if (has(r.by_year_day) || has(r.by_week_no))
      return rule + " and may not name days of the year or weeks.";
    if (has(r.by_month_day) && (has(r.by_month) || has(r.by_day)))
      return rule +
             " but its limits name days of certain months or weekdays: repeat monthly or yearly "
             "instead (such as FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=14).";
    if (has(r.by_day) && r.interval % 7 == 0)
      return rule +
             " in steps of whole weeks, so its weekdays are always or never met: repeat "
             "weekly instead.";
  }
  if (r.freq == ICAL_WEEKLY_RECURRENCE &&
      (has(r.by_month_day) || has(r.by_year_day) || has(r.by_week_no)))
    return rule + " and may not name days of the month or year, or weeks.";
  if (r.freq == ICAL_MONTHLY_RECURRENCE && (has(r.by_year_day) || has(r.by_week_no)))
    return rule + " and may not name days of the year or weeks.";
  bool monthly =
      r.freq == ICAL_MONTHLY_RECURRENCE || (r.freq == ICAL_YEARLY_RECURRENCE && has(r.by_month));
  for (std::size_t i = 0; i < count_of(r.by_day); ++i) {
    int position = std::abs(icalrecurrencetype_day_position(r.by_day[i]));
    if (position == 0) continue;
    if (r.freq != ICAL_MONTHLY_RECURRENCE && r.freq != ICAL_YEARLY_RECURRENCE)
      return rule + " and may number its weekdays only when it repeats monthly or yearly.";
    if (position > (monthly ? 5 : 53))
      return std::string("`recurrence` numbers a weekday beyond the ") +
             (monthly ? "fifth of a month." : "53rd of a year.");
  }
  if (no_day_in_months(r)) return "`recurrence` names days its months do not have.";
  if (weekdays_miss_month_days(r))
    return "`recurrence` names weekdays that never fall on its days of the month.";
  if (has(r.by_set_pos)) {
    std::size_t most = period_size(r);
    bool any = false;
    for (std::size_t i = 0; i < count_of(r.by_set_pos); ++i)
      any = any ||
            (r.by_set_pos[i] != 0 && static_cast<std::size_t>(std::abs(r.by_set_pos[i])) <= most);
    if (!any) return "`recurrence` picks a position (BYSETPOS) its periods never reach.";
  }
  return std::nullopt;
}

// The rule and date lines; `fault` names what is wrong.
std::optional<ParsedRecurrence> parse(const std::string& text, icaltimezone* zone,
                                      std::string& fault) {
  ParsedRecurrence parsed;
  for (const std::string& line : lines_of(text)) {
    auto colon = line.find(':');
    std::string name = upper(line.substr(0, std::min(line.find(';'), colon)));
    if (colon == std::string::npos || name == "RRULE") {
      if (parsed.rule) {
        fault = "`recurrence` may hold only one rule.";
        return std::nullopt;
      }
      std::string value = colon == std::string::npos ? line : line.substr(colon + 1);
      icalerror_clear_errno();
      icalrecurrencetype rule = icalrecurrencetype_from_string(value.c_str());
      if (rule.freq == ICAL_NO_RECURRENCE || icalerrno != ICAL_NO_ERROR) {
        icalerror_clear_errno();
        fault = "`recurrence` is not an iCalendar rule such as FREQ=WEEKLY: " + value;
        return std::nullopt;
      }
      if (auto wrong = rule_fault(rule)) {
        fault = *wrong;
        return std::nullopt;
      }
      parsed.rule = rule;
    } else if (name == "EXDATE" || name == "RDATE") {
      bool exception = name == "EXDATE";
      auto date = date_of_line(line, exception ? ICAL_EXDATE_PROPERTY : ICAL_RDATE_PROPERTY, zone);
      if (!date) {
        fault = std::string("`recurrence` has ") + (exception ? "an exception" : "an extra date") +
                " that cannot be read: " + line;
        return std::nullopt;
      }
      (exception ? parsed.exceptions : parsed.additions).push_back(*date);
    } else {
      fault = "`recurrence` may hold only RRULE, RDATE and EXDATE lines.";
      return std::nullopt;
    }
  }
  if (!parsed.rule && parsed.additions.empty()) {
    fault = "`recurrence` holds no rule.";
    return std::nullopt;
  }
  return parsed;
}

bool excluded(const icaltimetype& local, const std::vector<ListedDate>& exceptions) {
  return std::any_of(exceptions.begin(), exceptions.end(), [&](const ListedDate& e) {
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
  if (parts.rule.empty() && parts.exception_lines.empty()) return std::nullopt;
  return parts;
}

std::string with_exception(const std::string& recurrence, std::int64_t recurrence_id, bool all_day,
                           const std::string& time_zone) {
  icaltimezone* zone = time_zone.empty() ? nullptr : find_time_zone(time_zone);
  if (!zone) zone = icaltimezone_get_utc_timezone();
  std::int64_t seconds = recurrence_id >= 0 ? recurrence_id / 1000 : (recurrence_id - 999) / 1000;
  PropertyPtr exdate;
  if (all_day) {
    icaltimetype day = icaltime_from_timet_with_zone(static_cast<time_t>(seconds), 1, zone);
    day.zone = nullptr;
    exdate.reset(icalproperty_new_exdate(day));
    icalproperty_add_parameter(exdate.get(), icalparameter_new_value(ICAL_VALUE_DATE));
  } else {
    exdate.reset(icalproperty_new_exdate(icaltime_from_timet_with_zone(
        static_cast<time_t>(seconds), 0, icaltimezone_get_utc_timezone())));
  }
  char* text = icalproperty_as_ical_string_r(exdate.get());
  std::string line = text ? text : "";
  std::free(text);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  std::string out;
  for (const std::string& l : lines_of(recurrence)) {
    if (l == line) return recurrence;  // already an exception
    auto colon = l.find(':');
    out += (colon == std::string::npos ? "RRULE:" + l : l) + "\n";
  }
  return out + line;
}

namespace {

// Length in seconds of one step of a rule whose steps all have the same
// length on the wall clock, 0 for months and years.
std::int64_t step_seconds(const icalrecurrencetype& rule) {
  std::int64_t unit = 0;
  switch (rule.freq) {
    case ICAL_SECONDLY_RECURRENCE:
      unit = 1;
      break;
    case ICAL_MINUTELY_RECURRENCE:
      unit = 60;
      break;
    case ICAL_HOURLY_RECURRENCE:
      unit = 3'600;
      break;
    case ICAL_DAILY_RECURRENCE:
      unit = 86'400;
      break;
    case ICAL_WEEKLY_RECURRENCE:
      unit = 7 * 86'400;
      break;
    default:
      return 0;
  }
  return unit * std::max<std::int64_t>(1, rule.interval);
}

// The start moved forward by whole months, for monthly and yearly rules: a
// multiple of the INTERVAL's months that keeps the day of the month valid
// (the same month of the year for days past the 28th, the same place in the
// 400-year cycle for 29 February).
icaltimetype months_ahead(const icalrecurrencetype& rule, icaltimetype start,
                          icaltimetype until_local) {
  std::int64_t interval = std::max<std::int64_t>(1, rule.interval);
  std::int64_t step = rule.freq == ICAL_YEARLY_RECURRENCE ? 12 * interval : interval;
  if (start.month == 2 && start.day == 29)
    step = std::lcm(step, std::int64_t{4'800});
  else if (start.day > 28)
    step = std::lcm(step, std::int64_t{12});
  std::int64_t gap = (static_cast<std::int64_t>(until_local.year) - start.year) * 12 +
                     (until_local.month - start.month) - 1;
  if (gap < step) return start;
  std::int64_t month = start.month - 1 + (gap / step) * step;
  start.year += static_cast<int>(month / 12);
  start.month = static_cast<int>(month % 12) + 1;
  return start;
}

// The start of the rule moved forward by whole steps to shortly before
// `until_local` (a wall-clock time), so that its expansion does not walk
// through every step since a distant start. The rule gives the same dates
// from there on: whole steps keep the weekday, the day of the month, the
// time of day and the INTERVAL's rhythm. Rules with COUNT keep their start
// (the count runs from it).
icaltimetype skipped_ahead(const icalrecurrencetype& rule, icaltimetype start,
                           icaltimetype until_local) {
  if (rule.count > 0) return start;
  if (rule.freq == ICAL_MONTHLY_RECURRENCE || rule.freq == ICAL_YEARLY_RECURRENCE)
    return months_ahead(rule, start, until_local);
  std::int64_t step = step_seconds(rule);
  if (step == 0) return start;
  std::int64_t gap = static_cast<std::int64_t>(icaltime_as_timet(until_local)) -
                     static_cast<std::int64_t>(icaltime_as_timet(start));
  if (gap <= step) return start;
  std::int64_t skip = (gap / step) * step;
  icaltime_adjust(&start, static_cast<int>(skip / 86'400), 0, 0, static_cast<int>(skip % 86'400));
  return start;
}

}  // namespace

std::optional<std::string> series_fault(const Series& series) {
  icaltimezone* zone =
      series.time_zone.empty() ? icaltimezone_get_utc_timezone() : find_time_zone(series.time_zone);
  if (!zone) zone = icaltimezone_get_utc_timezone();
  std::string fault;
  auto parsed = parse(series.recurrence, zone, fault);
  if (!parsed) return fault;
  if (!parsed->rule) return std::nullopt;
  icaltimetype first = local_time(series.starts_at, zone);
  if (series.all_day) first.hour = first.minute = first.second = 0;
  // A yearly rule without months takes the start's month (the calendar
  // library's reading): the 30th then names no day of a February start.
  if (parsed->rule->freq == ICAL_YEARLY_RECURRENCE && !has(parsed->rule->by_month)) {
    icalrecurrencetype in_month = *parsed->rule;
    in_month.by_month[0] = static_cast<short>(first.month);
    in_month.by_month[1] = ICAL_RECURRENCE_ARRAY_MAX;
    if (no_day_in_months(in_month))
      return "`recurrence` names days the month of the event's start does not have.";
  }
  auto began = std::chrono::steady_clock::now();
  IteratorPtr iterator(icalrecur_iterator_new(*parsed->rule, first));
  icalerror_clear_errno();
  if (!iterator) return "`recurrence` is a rule the calendar cannot expand.";
  // The first dates must come at once: a rule the library has to search
  // far for costs that search in every list that shows it.
  bool any = false;
  for (int i = 0; i < 3; ++i) {
    icaltimetype t = icalrecur_iterator_next(iterator.get());
    if (icaltime_is_null_time(t)) break;
    any = true;
  }
  auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - began)
                   .count();
  if (!any) return "`recurrence` never gives a date from the event's start on.";
  if (spent > limits::kMaxRuleCheckMillis)
    return "`recurrence` gives its dates too rarely for its frequency: repeat monthly or yearly "
           "instead.";
  return std::nullopt;
}

std::vector<Occurrence> occurrences(const Series& series, std::int64_t from, std::int64_t to,
                                    std::size_t max_count) {
  std::vector<Occurrence> out;
  if (series.recurrence.empty()) {
    if (overlaps(series.starts_at, series.ends_at, from, to))
      out.push_back({series.starts_at, series.ends_at, series.starts_at});
    return out;
  }
  icaltimezone* zone =
      series.time_zone.empty() ? icaltimezone_get_utc_timezone() : find_time_zone(series.time_zone);
  if (!zone) zone = icaltimezone_get_utc_timezone();
  std::string fault;
  auto parsed = parse(series.recurrence, zone, fault);
  if (!parsed) {
    // A repetition refused since it was stored: the event shows once, where
    // it starts, so that its owner can still find and mend it.
    if (overlaps(series.starts_at, series.ends_at, from, to))
      out.push_back({series.starts_at, series.ends_at, series.starts_at});
    return out;
  }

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
    duration = static_cast<std::int64_t>(days) * 86'400'000;
  }
  auto changed_at = [&](std::int64_t recurrence_id) {
    for (std::size_t i = 0; i < series.changes.size(); ++i)
      if (series.changes[i].recurrence_id == recurrence_id) return static_cast<int>(i);
    return -1;
  };
  // Keeps the occurrence the rule starts at `t` when it is not an exception
  // or changed (changed ones are listed below at their own time).
  auto consider = [&](icaltimetype t) {
    t.zone = nullptr;
    std::int64_t start = instant_of(t, zone) + sub_second;
    std::int64_t end = start + duration;
    if (series.all_day) {
      icaltimetype after = t;
      icaltime_adjust(&after, days, 0, 0, 0);
      end = instant_of(after, zone);
    }
    if (excluded(t, parsed->exceptions) || changed_at(start) >= 0) return;
    if (overlaps(start, end, from, to)) out.push_back({start, end, start});
  };

  std::vector<icaltimetype> extra;
  for (ListedDate d : parsed->additions) {
    if (d.is_date || series.all_day) {
      d.local.is_date = 0;
      d.local.hour = first.hour;
      d.local.minute = first.minute;
      d.local.second = first.second;
    }
    extra.push_back(d.local);
  }
  if (!parsed->rule) extra.push_back(first);
  std::sort(extra.begin(), extra.end(), [](const icaltimetype& a, const icaltimetype& b) {
    return icaltime_compare(a, b) < 0;
  });
  extra.erase(std::unique(extra.begin(), extra.end(),
                          [](const icaltimetype& a, const icaltimetype& b) {
                            return icaltime_compare(a, b) == 0;
                          }),
              extra.end());

  std::size_t next_extra = 0;
  if (parsed->rule) {
    // Occurrences that end two days or more before the range cannot reach
    // it, whatever daylight-saving time does in between.
    constexpr std::int64_t kMargin = 2 * 86'400'000;
    std::int64_t skip_to = from - std::max<std::int64_t>(duration, 0) - kMargin;
    icaltimetype begin = first;
    if (skip_to > series.starts_at)
      begin = skipped_ahead(*parsed->rule, first, local_time(skip_to, zone));
    auto began = std::chrono::steady_clock::now();
    IteratorPtr iterator(icalrecur_iterator_new(*parsed->rule, begin));
    icalerror_clear_errno();
    if (!iterator) return out;
    std::size_t scanned = 0;
    for (icaltimetype t = icalrecur_iterator_next(iterator.get()); !icaltime_is_null_time(t);
         t = icalrecur_iterator_next(iterator.get())) {
      if (++scanned > limits::kMaxOccurrencesScanned || out.size() >= max_count) break;
      if (scanned % 256 == 0 && std::chrono::steady_clock::now() - began >
                                    std::chrono::milliseconds(limits::kMaxExpansionMillis))
        break;
      t.zone = nullptr;
      if (instant_of(t, zone) >= to) break;
      // Extra dates before this one come first; one equal to it is the same occurrence.
      for (; next_extra < extra.size() && icaltime_compare(extra[next_extra], t) <= 0; ++next_extra)
        if (icaltime_compare(extra[next_extra], t) < 0) consider(extra[next_extra]);
      consider(t);
    }
  }
  for (; next_extra < extra.size() && out.size() < max_count; ++next_extra) {
    if (instant_of(extra[next_extra], zone) >= to) break;
    consider(extra[next_extra]);
  }
  // Changed occurrences at their own time, unless their original date was
  // taken out of the series.
  for (std::size_t i = 0; i < series.changes.size(); ++i) {
    const MovedOccurrence& c = series.changes[i];
    icaltimetype original = local_time(c.recurrence_id, zone);
    if (series.all_day) original.hour = original.minute = original.second = 0;
    if (excluded(original, parsed->exceptions)) continue;
    if (overlaps(c.starts_at, c.ends_at, from, to))
      out.push_back({c.starts_at, c.ends_at, c.recurrence_id, static_cast<int>(i)});
  }
  std::stable_sort(out.begin(), out.end(), [](const Occurrence& a, const Occurrence& b) {
    return a.starts_at < b.starts_at;
  });
  if (out.size() > max_count) out.resize(max_count);
  return out;
}

}  // namespace workspace::calendar
