// The date rules and block layout in two time zones with daylight-saving changes.
import { afterAll, describe, expect, it } from "vitest";
import type { CalendarEvent } from "../api/calendar";
import { monthGrid, overlapsDay, rangeOf, weekOf } from "./dateRules";
import { blockPosition, dayBlocks, hourAtOffset, monthCell } from "./layout";

const originalZone = process.env.TZ;
afterAll(() => {
  process.env.TZ = originalZone;
});

/** Runs the body with the device clock in `zone`. */
function inZone(zone: string, body: () => void) {
  const before = process.env.TZ;
  process.env.TZ = zone;
  try {
    body();
  } finally {
    process.env.TZ = before;
  }
}

const local = (y: number, m: number, d: number, h = 0, min = 0) => new Date(y, m - 1, d, h, min);
const ev = (start: Date, end: Date, extra: Partial<CalendarEvent> = {}): CalendarEvent => ({
  id: extra.id ?? `e${start.getTime()}`,
  summary: "x",
  startsAt: start.toISOString(),
  endsAt: end.toISOString(),
  allDay: false,
  ...extra,
});

describe.each(["Europe/Paris", "America/New_York"])("in %s", (zone) => {
  it("a month starting on Monday starts its 42-day grid that day", () => {
    inZone(zone, () => {
      // The device clock really is in that zone.
      expect(local(2024, 1, 15).getTimezoneOffset()).toBe(zone === "Europe/Paris" ? -60 : 300);
      const grid = monthGrid(local(2024, 4, 17));
      expect(grid).toHaveLength(42);
      expect(grid[0]).toEqual(local(2024, 4, 1));
      expect(grid[41]).toEqual(local(2024, 5, 12));
      // Every cell is a local midnight, across the change of clocks.
      expect(grid.every((d) => d.getHours() === 0)).toBe(true);
    });
  });

  it("the loaded range spans whole local days from Monday", () => {
    inZone(zone, () => {
      const { from, to } = rangeOf("week", local(2024, 3, 28, 15));
      expect(from).toEqual(local(2024, 3, 25));
      expect(to).toEqual(local(2024, 4, 1));
      expect(weekOf(local(2024, 3, 31))[0]).toEqual(local(2024, 3, 25));
    });
  });

  it("an all-day event from 3 to 5 May shows on 3, 4 and 5 May only", () => {
    inZone(zone, () => {
      const e = ev(local(2024, 5, 3), local(2024, 5, 6), { allDay: true });
      const shown = [2, 3, 4, 5, 6].map((d) => overlapsDay(e, local(2024, 5, d)));
      expect(shown).toEqual([false, true, true, true, false]);
    });
  });

  it("a night event from 22:00 to 02:00 is drawn on both days", () => {
    inZone(zone, () => {
      const e = ev(local(2024, 6, 10, 22), local(2024, 6, 11, 2));
      expect(overlapsDay(e, local(2024, 6, 10))).toBe(true);
      expect(overlapsDay(e, local(2024, 6, 11))).toBe(true);
      expect(overlapsDay(e, local(2024, 6, 12))).toBe(false);
      expect(blockPosition(e, local(2024, 6, 10))).toEqual({ top: 22 * 46, height: 2 * 46 - 2 });
      expect(blockPosition(e, local(2024, 6, 11))).toEqual({ top: 0, height: 2 * 46 - 2 });
    });
  });

  it("days of 23 and 25 hours hold exactly their own events", () => {
    inZone(zone, () => {
      // The spring and autumn changes of this zone in 2024.
      const [spring, autumn] =
        zone === "Europe/Paris"
          ? [local(2024, 3, 31), local(2024, 10, 27)]
          : [local(2024, 3, 10), local(2024, 11, 3)];
      for (const day of [spring, autumn]) {
        const next = new Date(day.getFullYear(), day.getMonth(), day.getDate() + 1);
        const lateEvening = ev(
          local(day.getFullYear(), day.getMonth() + 1, day.getDate(), 23, 30),
          next,
        );
        const pastMidnight = ev(
          local(next.getFullYear(), next.getMonth() + 1, next.getDate(), 0, 30),
          local(next.getFullYear(), next.getMonth() + 1, next.getDate(), 1, 0),
        );
        expect(overlapsDay(lateEvening, day)).toBe(true);
        expect(overlapsDay(pastMidnight, day)).toBe(false);
        expect(overlapsDay(pastMidnight, next)).toBe(true);
        // Blocks follow the wall clock: 23:30 sits at row 23.5 whatever the day's length.
        expect(blockPosition(lateEvening, day).top).toBe(23.5 * 46);
      }
    });
  });

  it("an all-day event on the day the clocks change covers that day only", () => {
    inZone(zone, () => {
      const day = zone === "Europe/Paris" ? local(2024, 3, 31) : local(2024, 3, 10);
      const next = new Date(day.getFullYear(), day.getMonth(), day.getDate() + 1);
      const e = ev(day, next, { allDay: true });
      const before = new Date(day.getFullYear(), day.getMonth(), day.getDate() - 1);
      expect([before, day, next].map((d) => overlapsDay(e, d))).toEqual([false, true, false]);
    });
  });
});

describe("layout", () => {
  it("a day with five events shows three chips, all-day first, and +2", () => {
    const day = local(2024, 5, 6);
    const events = [
      ev(local(2024, 5, 6, 15), local(2024, 5, 6, 16), { id: "c" }),
      ev(local(2024, 5, 6, 9), local(2024, 5, 6, 10), { id: "a" }),
      ev(local(2024, 5, 6), local(2024, 5, 7), { id: "all", allDay: true }),
      ev(local(2024, 5, 6, 11), local(2024, 5, 6, 12), { id: "b" }),
      ev(local(2024, 5, 6, 18), local(2024, 5, 6, 19), { id: "d" }),
    ];
    const cell = monthCell(events, day);
    expect(cell.shown.map((e) => e.id)).toEqual(["all", "a", "b"]);
    expect(cell.more).toBe(2);
  });

  it("a 10-minute event is 18 px high; clicks map to whole hours", () => {
    const e = ev(local(2024, 5, 6, 9), local(2024, 5, 6, 9, 10));
    expect(blockPosition(e, local(2024, 5, 6)).height).toBe(18);
    expect([30, 1100, -5, 5000].map(hourAtOffset)).toEqual([0, 23, 0, 23]);
  });

  it("overlapping blocks share the width in lanes; separate ones take it all", () => {
    const day = local(2024, 5, 6);
    const blocks = dayBlocks(
      [
        ev(local(2024, 5, 6, 9), local(2024, 5, 6, 11), { id: "long" }),
        ev(local(2024, 5, 6, 9, 30), local(2024, 5, 6, 10), { id: "inside" }),
        ev(local(2024, 5, 6, 10, 30), local(2024, 5, 6, 11, 30), { id: "after" }),
        ev(local(2024, 5, 6, 14), local(2024, 5, 6, 15), { id: "alone" }),
      ],
      day,
    );
    const byId = Object.fromEntries(blocks.map((b) => [b.event.id, [b.lane, b.lanes]]));
    expect(byId).toEqual({ long: [0, 2], inside: [1, 2], after: [1, 2], alone: [0, 1] });
  });
});
