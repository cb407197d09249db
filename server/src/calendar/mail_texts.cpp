/*
 * Supplies the fixed phrases of invitation mails in English and French, and puts an event's time
 * and repetition into words. A repetition is built left to right: libical parses the rule, then
 * come the frequency phrase, the day parts, the count and the end date. Times pass through the
 * event's zone before they are worded, so that readers see local days and hours. The language
 * tables are constants, chosen again by each helper from the language it is given.
 */
#include "calendar/mail_texts.h"

#include <libical/ical.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "calendar/recurrence.h"

namespace workspace::calendar {

namespace {

// French puts a narrow no-break space (U+202F) before a colon.
const MailTexts kEnglish = {
    .invitation = "Invitation: ",
    .updated_invitation = "Updated invitation: ",
    .cancelled = "Cancelled: ",
    .accepted = "Accepted: ",
    .declined = "Declined: ",
    .no_title = "(no title)",
    .invites_you = "{} invites you.",
    .accepted_yours = "{} accepted your invitation.",
    .declined_yours = "{} declined your invitation.",
    .event_cancelled = "This event has been cancelled.",
    .occurrence_cancelled = "This occurrence has been cancelled.",
    .when = "When: ",
    .repeats = "Repeats: ",
    .where = "Where: ",
};

// Designated initializers must follow the order in which MailTexts declares its fields. A {} marks
// the place where filled() puts a value.
const MailTexts kFrench = {
    .invitation = "Invitation\u202f: ",
    .updated_invitation = "Invitation mise à jour\u202f: ",
    .cancelled = "Annulé\u202f: ",
    .accepted = "Accepté\u202f: ",
    .declined = "Refusé\u202f: ",
    .no_title = "(sans titre)",
    .invites_you = "{} vous invite.",
    .accepted_yours = "{} a accepté votre invitation.",
    .declined_yours = "{} a refusé votre invitation.",
    .event_cancelled = "Cet événement a été annulé.",
    .occurrence_cancelled = "Cette occurrence a été annulée.",
    .when = "Quand\u202f: ",
    .repeats = "Répétition\u202f: ",
    .where = "Lieu\u202f: ",
};

// Words that depend on the language beyond whole texts.
struct Words {
  std::array<const char*, 7> weekdays;  // Sunday first, as libical counts
  std::array<const char*, 12> months;
  // Holds its own spaces, as joined() adds none around it. The trailing underscore is needed
  // because `and` is a C++ operator word.
  const char* and_;
  // Frequencies from SECONDLY to YEARLY: every one, every N (with %d).
  std::array<const char*, 7> every_one;
  // Each pattern must hold exactly one %d, since printed() passes a single int.
  std::array<const char*, 7> every_n;
};

const Words kEnglishWords = {
    {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
    {"January", "February", "March", "April", "May", "June", "July", "August", "September",
     "October", "November", "December"},
    " and ",
    {"Every second", "Every minute", "Every hour", "Every day", "Every week", "Every month",
     "Every year"},
    {"Every %d seconds", "Every %d minutes", "Every %d hours", "Every %d days", "Every %d weeks",
     "Every %d months", "Every %d years"},
};

// Whole phrases are stored because French agrees in gender: "Tous les" with jours, mois and ans,
// "Toutes les" with the others.
const Words kFrenchWords = {
    {"dimanche", "lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi"},
    {"janvier", "février", "mars", "avril", "mai", "juin", "juillet", "août", "septembre",
     "octobre", "novembre", "décembre"},
    " et ",
    {"Chaque seconde", "Chaque minute", "Chaque heure", "Chaque jour", "Chaque semaine",
     "Chaque mois", "Chaque année"},
    {"Toutes les %d secondes", "Toutes les %d minutes", "Toutes les %d heures", "Tous les %d jours",
     "Toutes les %d semaines", "Tous les %d mois", "Tous les %d ans"},
};

const Words& words(Language l) { return l == Language::fr ? kFrenchWords : kEnglishWords; }

// The buffer is well above the longest pattern with any int filled in; snprintf would cut a longer
// result at 95 bytes.
std::string printed(const char* pattern, int n) {
  char out[96];
  std::snprintf(out, sizeof out, pattern, n);
  return out;
}

// "A", "A and B", "A, B and C".
std::string joined(const std::vector<std::string>& items, Language l) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += i + 1 == items.size() ? words(l).and_ : ", ";
    out += items[i];
  }
  return out;
}

// "first", "last", "second-to-last", "7th" / "premier", "dernier"...
std::string ordinal(int n, Language l) {
  // The empty entry at index 0 lets n index the table directly.
  static const std::array<const char*, 6> en = {"", "first", "second", "third", "fourth", "fifth"};
  static const std::array<const char*, 6> fr = {"",          "premier",   "deuxième",
                                                "troisième", "quatrième", "cinquième"};
  if (l == Language::fr) {
    if (n > 0) return n < 6 ? fr[static_cast<std::size_t>(n)] : std::to_string(n) + "e";
    if (n == -1) return "dernier";
    if (n == -2) return "avant-dernier";
    return std::to_string(-n) + "e avant la fin";
  }
  if (n > 0) {
    if (n < 6) return en[static_cast<std::size_t>(n)];
    // 11 to 13 take "th" despite their last digit, so the test on n % 100 comes first: 21 gives
    // "21st", 111 gives "111th".
    int last = n % 10;
    const char* suffix = (n % 100 >= 11 && n % 100 <= 13) ? "th"
                         : last == 1                      ? "st"
                         : last == 2                      ? "nd"
                         : last == 3                      ? "rd"
                                                          : "th";
    return std::to_string(n) + suffix;
  }
  if (n == -1) return "last";
  if (n == -2) return "second-to-last";
  // Counts from the end by wording the positive number: -3 gives "third from last".
  return ordinal(-n, l) + " from last";
}

// Copies one of libical's fixed-size BY arrays up to its end mark. The bound N also stops the loop
// when an array is full and has no mark.
template <std::size_t N>
std::vector<int> values(const short (&by)[N]) {
  std::vector<int> out;
  for (std::size_t i = 0; i < N && by[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) out.push_back(by[i]);
  return out;
}

// libical packs a weekday and its position into one short. The weekday part runs from 1 (Sunday)
// to 7, hence the -1; 0 means none and gives "?".
std::string weekday_name(short day, Language l) {
  int wd = icalrecurrencetype_day_day_of_week(day);
  return wd >= 1 && wd <= 7 ? words(l).weekdays[static_cast<std::size_t>(wd - 1)] : "?";
}

// "Monday 18 March 2024" / "lundi 18 mars 2024" (1er for the first day).
std::string date_words(const icaltimetype& t, Language l) {
  std::string weekday = words(l).weekdays[static_cast<std::size_t>(icaltime_day_of_week(t) - 1)];
  std::string month = words(l).months[static_cast<std::size_t>(t.month - 1)];
  std::string day = std::to_string(t.day);
  if (l == Language::fr && t.day == 1) day += "er";
  return weekday + " " + day + " " + month + " " + std::to_string(t.year);
}

std::string clock(const icaltimetype& t) {
  char out[16];
  std::snprintf(out, sizeof out, "%02d:%02d", t.hour, t.minute);
  return out;
}

// An empty or unknown name falls back to UTC, so callers need no null check.
icaltimezone* zone_named(const std::string& name) {
  icaltimezone* zone = name.empty() ? nullptr : find_time_zone(name);
  return zone ? zone : icaltimezone_get_utc_timezone();
}

icaltimetype wall_clock(std::int64_t ms, icaltimezone* zone) {
  // Division truncates toward zero, so instants before 1970 are shifted to round down: -1 ms
  // becomes second -1, not 0.
  time_t seconds = static_cast<time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  return icaltime_from_timet_with_zone(seconds, 0, zone);
}

bool same_day(const icaltimetype& a, const icaltimetype& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

// The day parts of a rule: weekdays (with their positions and BYSETPOS),
// days of the month and of the year, weeks and months.
std::string day_parts(const icalrecurrencetype& r, Language l) {
  bool fr = l == Language::fr;
  std::string out;
  // Read before the weekdays because BYSETPOS changes how they are worded.
  std::vector<int> set_positions = values(r.by_set_pos);
  std::vector<std::string> picks;
  for (int p : set_positions) picks.push_back(ordinal(p, l));
  std::vector<int> days = values(r.by_day);
  if (!days.empty()) {
    std::vector<std::string> items;
    for (int d : days) {
      // The position is 0 for a plain weekday: TU gives "Tuesday", while 2TU has position 2 and
      // gives "the second Tuesday".
      int position = icalrecurrencetype_day_position(static_cast<short>(d));
      std::string name = weekday_name(static_cast<short>(d), l);
      if (!set_positions.empty() || position == 0)
        items.push_back(fr && set_positions.empty() ? "le " + name : name);
      else
        items.push_back((fr ? "le " : "the ") + ordinal(position, l) + " " + name);
    }
    // BYDAY=MO,TU with BYSETPOS=-1 becomes "on the last of Monday and Tuesday".
    if (!set_positions.empty())
      out += fr ? " le " + joined(picks, l) + " parmi " + joined(items, l)
                : " on the " + joined(picks, l) + " of " + joined(items, l);
    else
      out += (fr ? " " : " on ") + joined(items, l);
  }
  // Negative days count from the end of the month: 15 gives "day 15", -2 gives "the second-to-last
  // day of the month".
  std::vector<int> month_days = values(r.by_month_day);
  if (!month_days.empty()) {
    std::vector<std::string> items;
    for (int d : month_days) {
      if (fr)
        items.push_back(d == 1    ? "le 1er"
                        : d > 0   ? "le " + std::to_string(d)
                        : d == -1 ? "le dernier jour du mois"
                                  : "le " + ordinal(d, l) + " jour du mois");
      else
        items.push_back(d > 0     ? "day " + std::to_string(d)
                        : d == -1 ? "the last day of the month"
                                  : "the " + ordinal(d, l) + " day of the month");
    }
    out += (fr ? " " : " on ") + joined(items, l);
  }
  std::vector<int> year_days = values(r.by_year_day);
  if (!year_days.empty()) {
    std::vector<std::string> items;
    for (int d : year_days) items.push_back(ordinal(d, l));
    out += fr ? " le " + joined(items, l) + " jour de l’année"
              : " on the " + joined(items, l) + " day of the year";
  }
  std::vector<int> weeks = values(r.by_week_no);
  if (!weeks.empty()) {
    std::vector<std::string> items;
    for (int w : weeks) items.push_back(std::to_string(w));
    out += (fr ? (weeks.size() > 1 ? " les semaines " : " la semaine ")
               : (weeks.size() > 1 ? " in weeks " : " in week ")) +
           joined(items, l);
  }
  // Without weekdays, the set positions have not been worded yet. BYMONTHDAY=1,15 with BYSETPOS=-1
  // gives "on day 1 and day 15 (the last of these)".
  if (!set_positions.empty() && days.empty())
    out += fr ? " (le " + joined(picks, l) + " de ces jours)"
              : " (the " + joined(picks, l) + " of these)";
  std::vector<int> months = values(r.by_month);
  if (!months.empty()) {
    std::vector<std::string> items;
    for (int m : months) {
      // libical can mark a leap month inside the value, so the plain month number is extracted
      // first; numbers outside 1 to 12 are skipped to stay within the table.
      int month = icalrecurrencetype_month_month(static_cast<short>(m));
      if (month >= 1 && month <= 12) items.push_back(words(l).months[month - 1]);
    }
    out += (fr ? " en " : " in ") + joined(items, l);
  }
  std::vector<int> hours = values(r.by_hour);
  if (!hours.empty()) {
    std::vector<std::string> items;
    for (int h : hours) items.push_back(std::to_string(h) + " h");
    out += (fr ? " à " : " at ") + joined(items, l);
  }
  return out;
}

}  // namespace

// Compares just the first two letters, ignoring case, so "fr" and "FR-ca" both give French.
// Anything else, including an empty code, gives English.
Language language_of(const std::string& code) {
  return code.size() >= 2 && (code[0] == 'f' || code[0] == 'F') &&
                 (code[1] == 'r' || code[1] == 'R')
             ? Language::fr
             : Language::en;
}

const MailTexts& texts(Language language) { return language == Language::fr ? kFrench : kEnglish; }

// Replaces only the first {}, so braces inside the value stay as they are; a text without {} comes
// back unchanged.
std::string filled(const char* text, const std::string& value) {
  std::string out = text;
  auto at = out.find("{}");
  if (at != std::string::npos) out.replace(at, 2, value);
  return out;
}

// Returns an empty string when the recurrence cannot be split or its frequency is not recognised,
// so callers must allow for no text. FREQ=WEEKLY;INTERVAL=2;BYDAY=MO;COUNT=10 gives "Every 2 weeks
// on Monday, 10 times".
std::string repetition_in_words(const std::string& recurrence, Language l,
                                const std::string& time_zone) {
  auto parts = split_recurrence(recurrence);
  if (!parts) return "";
  if (parts->rule.empty()) return l == Language::fr ? "À des dates choisies" : "On chosen dates";
  // libical keeps its last error between calls. Clearing it on both sides of the parse keeps old
  // errors out and leaves none behind.
  icalerror_clear_errno();
  icalrecurrencetype r = icalrecurrencetype_from_string(parts->rule.c_str());
  icalerror_clear_errno();
  // The word tables follow libical's order from SECONDLY (0) to YEARLY (6), so WEEKLY picks entry
  // 4. The value for no recurrence lies past 6 and returns an empty string.
  int frequency = static_cast<int>(r.freq) - static_cast<int>(ICAL_SECONDLY_RECURRENCE);
  if (frequency < 0 || frequency > 6) return "";
  std::size_t f = static_cast<std::size_t>(frequency);
  std::string out = r.interval > 1 ? printed(words(l).every_n[f], r.interval)
                                   : std::string(words(l).every_one[f]);
  out += day_parts(r, l);
  bool fr = l == Language::fr;
  // A count of 0 means the rule has no COUNT, and adds nothing.
  if (r.count == 1)
    out += fr ? ", une fois" : ", once";
  else if (r.count > 1)
    out += ", " + std::to_string(r.count) + (fr ? " fois" : " times");
  if (!icaltime_is_null_time(r.until)) {
    icaltimetype until = r.until;
    // A UTC end is moved to the event's zone because the day can differ: 20240505T220000Z is
    // already 6 May in Paris. Plain dates and floating times are kept as written.
    if (!until.is_date && icaltime_is_utc(until))
      until = icaltime_convert_to_zone(until, zone_named(time_zone));
    out += (fr ? ", jusqu’au " : ", until ") + date_words(until, l);
  }
  return out;
}

std::string when_in_words(std::int64_t starts_at, std::int64_t ends_at, bool all_day,
                          const std::string& time_zone, Language l) {
  icaltimezone* zone = zone_named(time_zone);
  icaltimetype start = wall_clock(starts_at, zone);
  bool fr = l == Language::fr;
  if (all_day) {
    // An all-day end is the midnight after the last day, so 1 ms less falls on the last day
    // itself: an end at midnight starting 6 May is worded as 5 May. The max keeps the last day
    // from preceding the start when both instants are equal.
    icaltimetype last = wall_clock(std::max(starts_at, ends_at - 1), zone);
    if (same_day(start, last)) return date_words(start, l);
    return fr ? "du " + date_words(start, l) + " au " + date_words(last, l)
              : date_words(start, l) + " to " + date_words(last, l);
  }
  icaltimetype end = wall_clock(ends_at, zone);
  std::string zone_name = time_zone.empty() ? "UTC" : time_zone;
  std::string text = date_words(start, l) + ", " + clock(start) + " – ";
  // The end date is added only when the event crosses midnight in this zone; otherwise the text
  // reads like "Monday 2 September 2024, 09:00 – 09:30 (Europe/Paris)".
  if (!same_day(start, end)) text += date_words(end, l) + ", ";
  return text + clock(end) + " (" + zone_name + ")";
}

}  // namespace workspace::calendar
