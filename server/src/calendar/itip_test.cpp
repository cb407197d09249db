// Invitations written and read back through libical.
#include "calendar/itip.h"

#include <gtest/gtest.h>

namespace workspace::calendar {
namespace {

// A half-hour weekly series from Monday 2 September 2024, 07:00 UTC, which is 09:00 in Paris under
// summer time (UTC+2). Several checks depend on these exact values.
CalendarEvent weekly_in_paris() {
  CalendarEvent e;
  e.uid = "ev1@corvane";
  e.summary = "Stand-up";
  e.starts_at = *parse_instant("2024-09-02T07:00:00.000Z");
  e.ends_at = *parse_instant("2024-09-02T07:30:00.000Z");
  e.location = "Room 4";
  e.attendees = {"bob@corp.test", "carol@example.org"};
  // The EXDATE names the second occurrence: one week after the start, at the same UTC time.
  e.recurrence = "RRULE:FREQ=WEEKLY\nEXDATE:20240909T070000Z";
  e.time_zone = "Europe/Paris";
  e.sequence = 2;
  return e;
}

TEST(Itip, ARequestReadsBackAsTheSameEvent) {
  CalendarEvent sent = weekly_in_paris();
  std::string text = itip_text(sent, ItipMethod::request, "alice@corp.test", 1'725'000'000);
  EXPECT_NE(text.find("METHOD:REQUEST"), std::string::npos);
  // 07:00 UTC must be written as 09:00 with its zone. A weekly rule counted from a UTC start would
  // shift by an hour in Paris once the clocks change.
  EXPECT_NE(text.find("DTSTART;TZID=Europe/Paris:20240902T090000"), std::string::npos) << text;
  EXPECT_NE(text.find("BEGIN:VTIMEZONE"), std::string::npos);

  // The device zone differs from the event's zone, so this also proves that TZID wins: 09:00 read
  // in New York would come back as 13:00 UTC.
  ReceivedCalendar got = read_calendar(text, "America/New_York");
  EXPECT_EQ(got.method, "REQUEST");
  // ASSERT ends the test here on a wrong count, before events[0] is read from a possibly empty
  // vector.
  ASSERT_EQ(got.events.size(), 1u);
  const CalendarEvent& e = got.events[0];
  EXPECT_EQ(e.uid, sent.uid);
  EXPECT_EQ(e.summary, "Stand-up");
  EXPECT_EQ(e.location, "Room 4");
  EXPECT_EQ(format_instant(e.starts_at), "2024-09-02T07:00:00.000Z");
  EXPECT_EQ(format_instant(e.ends_at), "2024-09-02T07:30:00.000Z");
  EXPECT_EQ(e.time_zone, "Europe/Paris");
  EXPECT_EQ(e.organizer, "alice@corp.test");
  EXPECT_EQ(e.attendees, sent.attendees);
  EXPECT_EQ(e.sequence, 2);
  EXPECT_EQ(e.recurrence, "RRULE:FREQ=WEEKLY\nEXDATE:20240909T070000Z");
}

TEST(Itip, AReplyNamesOnlyTheAnsweringGuest) {
  std::string text = itip_text(weekly_in_paris(), ItipMethod::reply, "alice@corp.test",
                               1'725'000'000, ItipReply{"bob@corp.test", true});
  EXPECT_NE(text.find("METHOD:REPLY"), std::string::npos);
  EXPECT_NE(text.find("PARTSTAT=ACCEPTED"), std::string::npos);
  // Carol is a guest of the series, so her address would appear if the reply copied the full guest
  // list.
  EXPECT_EQ(text.find("carol@example.org"), std::string::npos);
}

TEST(Itip, AllDayEventsAreDatesAndFloatingTimesFollowTheDevice) {
  // Event a has plain dates, while b has a time with neither Z nor TZID. Both therefore need the
  // device zone to become instants.
  const std::string text =
      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//x//EN\r\n"
      "BEGIN:VEVENT\r\nUID:a\r\nDTSTAMP:20240101T000000Z\r\nDTSTART;VALUE=DATE:20240503\r\n"
      "DTEND;VALUE=DATE:20240506\r\nSUMMARY:Trip\r\nEND:VEVENT\r\n"
      "BEGIN:VEVENT\r\nUID:b\r\nDTSTAMP:20240101T000000Z\r\nDTSTART:20240503T090000\r\n"
      "DURATION:PT1H\r\nSUMMARY:Call\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
  ReceivedCalendar got = read_calendar(text, "Europe/Paris");
  ASSERT_EQ(got.events.size(), 2u);
  EXPECT_TRUE(got.events[0].all_day);
  // Midnight on 3 May in Paris is 22:00 UTC the day before.
  EXPECT_EQ(format_instant(got.events[0].starts_at), "2024-05-02T22:00:00.000Z");
  // DTEND is exclusive: the trip's last day is 5 May and the stored end is midnight starting 6
  // May.
  EXPECT_EQ(format_instant(got.events[0].ends_at), "2024-05-05T22:00:00.000Z");
  EXPECT_EQ(format_instant(got.events[1].starts_at), "2024-05-03T07:00:00.000Z");
  // There is no DTEND here; the end is 09:00 plus PT1H, so 10:00 in Paris.
  EXPECT_EQ(format_instant(got.events[1].ends_at), "2024-05-03T08:00:00.000Z");
  EXPECT_THROW(read_calendar("not a calendar", ""), InvalidEvent);
  // A calendar without a VEVENT throws too, rather than giving an empty result.
  EXPECT_THROW(read_calendar("BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n", ""), InvalidEvent);
}

}  // namespace
}  // namespace workspace::calendar
