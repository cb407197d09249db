// The repetition and times of invitation mails in words, in both languages.
#include "calendar/mail_texts.h"

#include <gtest/gtest.h>

#include "calendar/event.h"

namespace workspace::calendar {
namespace {

// Each row goes through both languages and must match the whole sentence, so a changed comma or
// accent fails it. The recurrence is streamed into the failure message to tell which row broke.
TEST(MailTexts, RepetitionInWords) {
  struct Case {
    const char* recurrence;
    const char* english;
    const char* french;
  };
  // A negative BYDAY position counts from the month's end, so -1FR reads as the last Friday.
  // COUNT=1 has its own wording, "once", and French writes day 1 as "1er" but 15 as a plain
  // number. EXDATE lines add nothing to the words, while RDATE lines without a rule still give a
  // text.
  const std::vector<Case> cases = {
      {"FREQ=WEEKLY;BYDAY=MO", "Every week on Monday", "Chaque semaine le lundi"},
      {"FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE,FR", "Every 2 weeks on Monday, Wednesday and Friday",
       "Toutes les 2 semaines le lundi, le mercredi et le vendredi"},
      {"FREQ=DAILY;COUNT=5", "Every day, 5 times", "Chaque jour, 5 fois"},
      {"FREQ=MONTHLY;BYDAY=-1FR", "Every month on the last Friday",
       "Chaque mois le dernier vendredi"},
      {"FREQ=MONTHLY;BYDAY=2TU;COUNT=1", "Every month on the second Tuesday, once",
       "Chaque mois le deuxième mardi, une fois"},
      {"FREQ=MONTHLY;BYMONTHDAY=1,15", "Every month on day 1 and day 15",
       "Chaque mois le 1er et le 15"},
      {"FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1",
       "Every month on the last of Monday, Tuesday, Wednesday, Thursday and Friday",
       "Chaque mois le dernier parmi lundi, mardi, mercredi, jeudi et vendredi"},
      {"FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29", "Every year on day 29 in February",
       "Chaque année le 29 en février"},
      {"RRULE:FREQ=YEARLY;UNTIL=20301231\nEXDATE:20260101T090000Z",
       "Every year, until Tuesday 31 December 2030",
       "Chaque année, jusqu’au mardi 31 décembre 2030"},
      {"FREQ=HOURLY;INTERVAL=4", "Every 4 hours", "Toutes les 4 heures"},
      {"RDATE:20240102T100000Z", "On chosen dates", "À des dates choisies"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(repetition_in_words(c.recurrence, Language::en, "Europe/Paris"), c.english)
        << c.recurrence;
    EXPECT_EQ(repetition_in_words(c.recurrence, Language::fr, "Europe/Paris"), c.french)
        << c.recurrence;
  }
}

TEST(MailTexts, TimesOnTheEventsClock) {
  // Text that cannot be parsed becomes 0 instead of throwing, so a mistyped instant shows up as
  // wrong words in the comparison.
  auto at = [](const char* text) { return parse_instant(text).value_or(0); };
  // Paris is at UTC+1 on this date, so 08:00Z reads 09:00. Both ends fall on one local day, which
  // is therefore written once.
  EXPECT_EQ(when_in_words(at("2024-03-18T08:00:00Z"), at("2024-03-18T09:00:00Z"), false,
                          "Europe/Paris", Language::en),
            "Monday 18 March 2024, 09:00 – 10:00 (Europe/Paris)");
  // Summer time has just begun, so 22:00Z on 31 March is already midnight on 1 April in Paris. The
  // end falls on the next local day, so both dates are written.
  EXPECT_EQ(when_in_words(at("2024-03-31T22:00:00Z"), at("2024-04-01T23:30:00Z"), false,
                          "Europe/Paris", Language::fr),
            "lundi 1er avril 2024, 00:00 – mardi 2 avril 2024, 01:30 (Europe/Paris)");
  EXPECT_EQ(when_in_words(at("2024-03-18T08:00:00Z"), at("2024-03-18T09:00:00Z"), false, "",
                          Language::en),
            "Monday 18 March 2024, 08:00 – 09:00 (UTC)");
  // All-day: local midnight to local midnight, the last day inclusive.
  EXPECT_EQ(when_in_words(at("2024-07-03T22:00:00Z"), at("2024-07-04T22:00:00Z"), true,
                          "Europe/Paris", Language::en),
            "Thursday 4 July 2024");
  // The end instant is local midnight opening 7 July, so the last day named is the 6th.
  EXPECT_EQ(when_in_words(at("2024-07-03T22:00:00Z"), at("2024-07-06T22:00:00Z"), true,
                          "Europe/Paris", Language::fr),
            "du jeudi 4 juillet 2024 au samedi 6 juillet 2024");
  EXPECT_EQ(language_of("fr-CA"), Language::fr);
  EXPECT_EQ(language_of(""), Language::en);
  EXPECT_EQ(language_of("de"), Language::en);
}

}  // namespace
}  // namespace workspace::calendar
