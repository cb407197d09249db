import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { en } from "../../i18n/en";
import {
  daysUntil,
  dueFromDateField,
  dueInDays,
  endOfDaySeconds,
  isOverdue,
  parseDue,
  relativeDueLabel,
  snoozeChoices,
  unixSeconds,
} from "./timeRules";

const originalZone = process.env.TZ;
afterAll(() => {
  process.env.TZ = originalZone;
});

/** Local wall-clock time in the zone under test, as [year, month (1-12), day, hour, minute]. */
function local(year: number, month: number, day: number, hour = 0, minute = 0): Date {
  return new Date(year, month - 1, day, hour, minute);
}

function wall(seconds: number): string {
  const d = new Date(seconds * 1000);
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
}

describe.each(["Europe/Paris", "America/New_York"])("in %s", (zone) => {
  beforeAll(() => {
    process.env.TZ = zone;
  });

  it("offers later today, tomorrow, Saturday and Monday on a Wednesday afternoon", () => {
    const choices = snoozeChoices(local(2026, 3, 11, 14, 20), en, "en-US");
    expect(choices.map((c) => [c.key, c.label, wall(c.at)])).toEqual([
      ["later", "Later today", "2026-03-11 17:00:00"],
      ["tomorrow", "Tomorrow", "2026-03-12 08:00:00"],
      ["weekend", "This weekend", "2026-03-14 08:00:00"],
      ["nextweek", "Next week", "2026-03-16 08:00:00"],
    ]);
    expect(choices.map((c) => c.when)).toEqual([
      "5:00 PM",
      "8:00 AM",
      "Sat 8:00 AM",
      "Mon 8:00 AM",
    ]);
  });

  it.each([
    // Dates are made inside the test, once the zone is set.
    [
      "a Saturday: the weekend is a week ahead",
      [2026, 3, 14, 9, 0],
      "weekend",
      "2026-03-21 08:00:00",
    ],
    [
      "a Sunday: the weekend is the next Saturday",
      [2026, 3, 15, 9, 0],
      "weekend",
      "2026-03-21 08:00:00",
    ],
    ["a Monday: next week is a week ahead", [2026, 3, 16, 9, 0], "nextweek", "2026-03-23 08:00:00"],
    [
      "22:30: later today falls on the next day",
      [2026, 3, 11, 22, 30],
      "later",
      "2026-03-12 01:00:00",
    ],
    ["the last evening of a month", [2026, 1, 31, 23, 10], "tomorrow", "2026-02-01 08:00:00"],
  ] as const)("on %s", (_, [y, m, d, h, min], key, expected) => {
    const choice = snoozeChoices(local(y, m, d, h, min), en, "en-US").find((c) => c.key === key);
    expect(wall(choice!.at)).toBe(expected);
  });

  it("follows the local calendar over a clock change", () => {
    // Both zones move their clocks in March: the morning after is still 08:00 on the wall.
    const beforeChange = zone === "Europe/Paris" ? local(2026, 3, 28, 20) : local(2026, 3, 7, 20);
    const choices = snoozeChoices(beforeChange, en, "en-US");
    expect(wall(choices[1].at).slice(11)).toBe("08:00:00");
    expect(wall(choices[0].at).slice(11)).toBe("23:00:00");
    expect(daysUntil(new Date(choices[1].at * 1000), beforeChange)).toBe(1);
  });

  it("due dates end at 23:59 local time; next week is seven days ahead", () => {
    const now = local(2026, 3, 11, 14, 20);
    expect(wall(endOfDaySeconds(now))).toBe("2026-03-11 23:59:00");
    expect(wall(dueInDays(now, 1))).toBe("2026-03-12 23:59:00");
    expect(wall(dueInDays(now, 7))).toBe("2026-03-18 23:59:00");
  });

  it("a due date of today is not overdue before 23:59 and reads today", () => {
    const now = local(2026, 3, 11, 23, 58);
    const due = new Date(dueInDays(now, 0) * 1000);
    expect(isOverdue(due, now)).toBe(false);
    expect(relativeDueLabel(due, now, en, "en-US")).toBe("today");
    expect(relativeDueLabel(new Date(dueInDays(now, 1) * 1000), now, en, "en-US")).toBe("tomorrow");
    expect(isOverdue(due, local(2026, 3, 12, 0, 0))).toBe(true);
  });

  it("a due date of yesterday is overdue and shows its short date", () => {
    const now = local(2026, 9, 4, 9);
    const due = new Date(dueInDays(now, -1) * 1000);
    expect(isOverdue(due, now)).toBe(true);
    expect(relativeDueLabel(due, now, en, "en-US")).toBe("Sep 3");
  });

  it.each([
    ["2026-04-05", "2026-04-05 23:59:00"],
    ["", null],
    ["2026-04", null],
    ["2026-04-31", null],
    ["2026-xx-01", null],
  ])("reads the date field %j", (value, expected) => {
    const at = dueFromDateField(value);
    expect(at === null ? null : wall(at)).toBe(expected);
  });
});

describe("parseDue", () => {
  it.each([
    [null, null],
    [undefined, null],
    ["", null],
    ["not a date", null],
    ["2026-03-11T10:00:00Z", Date.UTC(2026, 2, 11, 10)],
    [1773223200, 1773223200000],
  ])("%j", (value, expected) => {
    expect(parseDue(value)?.getTime() ?? null).toBe(expected);
  });

  it("moments are whole seconds, rounded down", () => {
    expect(unixSeconds(new Date(1999))).toBe(1);
  });
});
