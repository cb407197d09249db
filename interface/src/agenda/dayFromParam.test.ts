import { describe, expect, it } from "vitest";
import { dayFromParam } from "./AgendaPage";

describe("the agenda's day in its address", () => {
  it("reads a calendar day as its local midnight", () => {
    expect(dayFromParam("2026-12-18")).toEqual(new Date(2026, 11, 18));
    expect(dayFromParam("2028-02-29")).toEqual(new Date(2028, 1, 29));
  });

  it.each([null, "", "2026-13-01", "2026-02-30", "2026-2-3", "18/12/2026", "2026-12-18T00:00"])(
    "leaves %j to today",
    (value) => {
      expect(dayFromParam(value)).toBeUndefined();
    },
  );
});
