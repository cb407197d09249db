import { describe, expect, it } from "vitest";
import { formatShortDate } from "./formatShortDate";

const now = new Date("2026-03-14T15:30:00Z");
const utc = { locale: "en-GB", timeZone: "UTC" };

describe("formatShortDate", () => {
  it.each([
    ["earlier today: the time only", "2026-03-14T09:05:00Z", "09:05"],
    ["1 January of this year: day and month", "2026-01-01T12:00:00Z", "1 Jan"],
    ["last year: with the year", "2025-12-31T23:59:00Z", "31 Dec 2025"],
    ["later today still counts as today", "2026-03-14T23:10:00Z", "23:10"],
  ])("%s", (_, date, text) => {
    expect(formatShortDate(date, now, utc)).toBe(text);
  });

  it("decides the day in the given time zone", () => {
    // 23:30 UTC on the 13th is already the 14th in Paris.
    const lateEvening = "2026-03-13T23:30:00Z";
    expect(formatShortDate(lateEvening, now, utc)).toBe("13 Mar");
    expect(formatShortDate(lateEvening, now, { locale: "en-GB", timeZone: "Europe/Paris" })).toBe(
      "00:30",
    );
  });

  it("follows the given locale's conventions", () => {
    expect(formatShortDate("2026-01-01T12:00:00Z", now, { locale: "en-US", timeZone: "UTC" })).toBe(
      "Jan 1",
    );
  });

  it.each([["not a date"], [Number.NaN], [new Date("garbage")]])(
    "gives the empty text for %j",
    (date) => {
      expect(formatShortDate(date, now, utc)).toBe("");
    },
  );

  it("accepts Date objects and timestamps", () => {
    const earlier = new Date("2026-03-14T08:00:00Z");
    expect(formatShortDate(earlier, now, utc)).toBe("08:00");
    expect(formatShortDate(earlier.getTime(), now, utc)).toBe("08:00");
  });
});
