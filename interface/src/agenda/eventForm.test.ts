import { describe, expect, it } from "vitest";
import type { CalendarEvent } from "../api/calendar";
import { eventBody, guestList, initialForm, invalidGuests, repeatOf } from "./eventForm";

const local = (y: number, m: number, d: number, h = 0, min = 0) => new Date(y, m - 1, d, h, min);

describe("the editor's form", () => {
  it("reads the frequency of any rule", () => {
    expect(
      [
        "FREQ=WEEKLY",
        "freq=daily;COUNT=3",
        "RRULE:FREQ=MONTHLY;BYDAY=2TU",
        "FREQ=HOURLY",
        "",
        null,
      ].map(repeatOf),
    ).toEqual(["weekly", "daily", "monthly", "none", "none", "none"]);
  });

  it("keeps only the guests with an address", () => {
    expect(guestList("Anna, ben@example.com;  carl@example.org\nDora")).toEqual([
      "ben@example.com",
      "carl@example.org",
    ]);
  });

  it.each([
    ["ben@example.com, carl@example.org", []],
    ["Anna, ben@example.com", ["Anna"]],
    ["ben@example, ben@@x.test;x@y.test", ["ben@@x.test"]],
    ["ann@example.com bob@ <c@x.test>", ["bob@", "<c@x.test>"]],
    ["", []],
  ])("marks the guests that are not addresses: %s", (text, wrong) => {
    expect(invalidGuests(text)).toEqual(wrong);
  });

  it("refuses to save while a guest is not an address, naming it", () => {
    const form = initialForm(null, local(2024, 5, 6, 9));
    expect(eventBody({ ...form, title: "Review", guests: "ann@x.test, bob@x" }, null)).toEqual({
      ok: true,
      body: expect.objectContaining({ attendees: ["ann@x.test", "bob@x"] }),
    });
    expect(eventBody({ ...form, title: "Review", guests: "ann@x.test, bob" }, null)).toEqual({
      ok: false,
      reason: "badGuests",
      guests: ["bob"],
    });
  });

  it("writes a new timed event with only the members that are filled", () => {
    const form = initialForm(null, local(2024, 5, 6, 9));
    expect(form.end).toBe("2024-05-06T10:00");
    const result = eventBody({ ...form, title: "  Review  ", guests: " , " }, null, "Europe/Paris");
    expect(result).toEqual({
      ok: true,
      body: {
        summary: "Review",
        startsAt: local(2024, 5, 6, 9).toISOString(),
        endsAt: local(2024, 5, 6, 10).toISOString(),
        allDay: false,
        timeZone: "Europe/Paris",
      },
    });
  });

  it("saves an all-day event of one day and an event that ends as it starts", () => {
    const form = initialForm(null, local(2024, 5, 6, 9));
    const oneDay = eventBody({ ...form, title: "Off", allDay: true }, null, "UTC");
    expect(oneDay.ok && [oneDay.body.startsAt, oneDay.body.endsAt]).toEqual([
      local(2024, 5, 6).toISOString(),
      local(2024, 5, 7).toISOString(),
    ]);
    const instant = eventBody({ ...form, title: "Ping", end: form.start }, null, "UTC");
    expect(instant.ok).toBe(true);
    expect(eventBody({ ...form, title: "Back", end: "2024-05-06T08:00" }, null, "UTC")).toEqual({
      ok: false,
      reason: "endBeforeStart",
    });
  });

  it("shows an all-day event's last day, not its exclusive end", () => {
    const event: CalendarEvent = {
      id: "a",
      summary: "Trip",
      startsAt: local(2024, 5, 3).toISOString(),
      endsAt: local(2024, 5, 6).toISOString(),
      allDay: true,
    };
    const form = initialForm(event, new Date());
    expect([form.startDate, form.endDate]).toEqual(["2024-05-03", "2024-05-05"]);
  });

  it("keeps a rule it did not write while its frequency stays, and replaces it otherwise", () => {
    const series: CalendarEvent = {
      id: "s",
      summary: "Class",
      startsAt: local(2024, 5, 6, 9).toISOString(),
      endsAt: local(2024, 5, 6, 10).toISOString(),
      allDay: false,
      recurrence: "FREQ=WEEKLY;BYDAY=MO,WE;COUNT=10",
    };
    const form = initialForm(series, new Date());
    const kept = eventBody(form, series, "UTC");
    expect(kept.ok && kept.body.recurrence).toBe("FREQ=WEEKLY;BYDAY=MO,WE;COUNT=10");
    const daily = eventBody({ ...form, repeat: "daily" }, series, "UTC");
    expect(daily.ok && daily.body.recurrence).toBe("FREQ=DAILY");
    const none = eventBody({ ...form, repeat: "none" }, series, "UTC");
    expect(none.ok && "recurrence" in none.body).toBe(false);
    // Dates listed without a rule are kept as they are.
    const listed = { ...series, recurrence: "RDATE:20240610T090000Z\nRDATE:20240617T090000Z" };
    const dates = eventBody(initialForm(listed, new Date()), listed, "UTC");
    expect(dates.ok && dates.body.recurrence).toBe(listed.recurrence);
  });
});
