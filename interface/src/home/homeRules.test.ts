import { describe, expect, it } from "vitest";
import type { CalendarEvent } from "../api/calendar";
import { en } from "../i18n/en";
import {
  agendaPathFor,
  agendaRange,
  firstName,
  greeting,
  greetingKey,
  inboxOf,
  rowsOf,
  todaysEvents,
  upcomingCount,
} from "./homeRules";

describe("greeting", () => {
  it.each([
    [0, "homeGreetingMorning"],
    [11, "homeGreetingMorning"],
    [12, "homeGreetingAfternoon"],
    [17, "homeGreetingAfternoon"],
    [18, "homeGreetingEvening"],
    [23, "homeGreetingEvening"],
  ])("at %i h is %s", (hour, key) => {
    expect(greetingKey(hour)).toBe(key);
  });

  it.each([
    [{ name: "  Bob   Martin ", email: "bob@kiv.test" }, "Bob"],
    [{ name: "Anne-Marie\tDupont", email: "am@kiv.test" }, "Anne-Marie"],
    [{ name: "   ", email: "carol.x@kiv.test" }, "carol.x"],
    [{ name: "", email: "noat" }, "noat"],
    [{ name: "", email: "" }, ""],
    [null, ""],
  ])("greets %j as %j", (identity, name) => {
    expect(firstName(identity)).toBe(name);
  });

  it("adds the name after a comma, and nothing without one", () => {
    expect(greeting(en, 9, "Bob")).toBe("Good morning, Bob");
    expect(greeting(en, 20, "")).toBe("Good evening");
  });
});

describe("lists", () => {
  const box = (id: string, role: string | null) => ({
    id,
    name: id,
    role,
    parentId: null,
    sortOrder: 0,
    unreadEmails: 1,
    color: null,
  });

  it("finds the inbox by role, else takes the first mailbox", () => {
    expect(inboxOf([box("a", "sent"), box("b", "inbox")])?.id).toBe("b");
    expect(inboxOf([box("a", null), box("b", "sent")])?.id).toBe("a");
    expect(inboxOf([])).toBeUndefined();
  });

  const row = (id: string, seen: boolean) => ({
    id,
    keywords: (seen ? { $seen: true } : {}) as Record<string, boolean>,
  });
  const eight = Array.from({ length: 8 }, (_, i) => row(`m${i}`, i % 3 === 0));

  it("shows six of eight recent, and the unseen among the eight", () => {
    expect(rowsOf("recent", eight, []).map((r) => r.id)).toEqual([
      "m0",
      "m1",
      "m2",
      "m3",
      "m4",
      "m5",
    ]);
    expect(rowsOf("unread", eight, []).map((r) => r.id)).toEqual(["m1", "m2", "m4", "m5", "m7"]);
    const allUnseen = Array.from({ length: 8 }, (_, i) => row(`u${i}`, false));
    expect(rowsOf("unread", allUnseen, [])).toHaveLength(6);
    expect(rowsOf("starred", eight, [row("s", true)]).map((r) => r.id)).toEqual(["s"]);
  });
});

describe("agenda figures", () => {
  const now = new Date(2026, 11, 18, 10, 30);
  const at = (day: number, hour: number, minute = 0) => new Date(2026, 11, day, hour, minute);
  const event = (id: string, start: Date, end: Date, allDay = false): CalendarEvent => ({
    id,
    summary: id,
    startsAt: start.toISOString(),
    endsAt: end.toISOString(),
    allDay,
  });
  const events = [
    event("early, over", at(18, 8), at(18, 9)),
    event("late today", at(18, 16), at(18, 17)),
    event("running now", at(18, 10), at(18, 11)),
    event("all day", at(18, 0), at(19, 0), true),
    event("from last night", at(17, 23), at(18, 1)),
    event("tomorrow", at(19, 9), at(19, 10)),
    event("in six days", at(24, 9), at(24, 10)),
    event("just past a week", at(25, 10, 30), at(25, 11)),
  ];

  it("counts what has not ended and starts within seven days", () => {
    expect(upcomingCount(events, now)).toBe(5);
  });

  it("lists today's events, all-day first, then by start", () => {
    expect(todaysEvents(events, now).map((e) => e.id)).toEqual([
      "all day",
      "from last night",
      "early, over",
      "running now",
      "late today",
    ]);
  });

  it("reads from today's midnight to a week from now, and links the agenda to the day", () => {
    const { from, to } = agendaRange(now);
    expect(from).toEqual(at(18, 0));
    expect(to).toEqual(at(25, 10, 30));
    expect(agendaPathFor(at(18, 0))).toBe("/agenda?day=2026-12-18");
    expect(agendaPathFor(new Date(2027, 0, 5))).toBe("/agenda?day=2027-01-05");
  });
});
