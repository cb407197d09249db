import { describe, expect, it } from "vitest";
import {
  applyQueryChanges,
  EMPTY_WINDOW,
  missingRange,
  placeRange,
  type QueryWindow,
} from "./queryWindow";

const win = (ids: (string | undefined)[], total: number | null = ids.length): QueryWindow => ({
  ids,
  total,
  queryState: "s1",
  staleFrom: null,
});

describe("placing a fetched range", () => {
  it("fills the positions it covers and leaves the rest unfetched", () => {
    const placed = placeRange(EMPTY_WINDOW, {
      position: 5,
      ids: ["a", "b"],
      total: 10,
      queryState: "s1",
    });
    expect(placed.ids).toEqual([undefined, undefined, undefined, undefined, undefined, "a", "b"]);
    expect(placed.total).toBe(10);
    expect(missingRange(placed, 0, 10)).toEqual([0, 10]);
    expect(missingRange(placed, 5, 7)).toBeNull();
  });

  it("a range of a newer query state marks the rest stale but keeps its ids", () => {
    const placed = placeRange(win(["a", "b", "c", "d"]), {
      position: 0,
      ids: ["x", "a"],
      total: 5,
      queryState: "s2",
    });
    expect(placed.ids).toEqual(["x", "a", "c", "d"]);
    expect(placed.staleFrom).toBe(2);
    expect(missingRange(placed, 0, 2)).toBeNull();
    expect(missingRange(placed, 0, 4)).toEqual([2, 4]);
  });

  it("a shrunken total drops the positions past the end", () => {
    expect(
      placeRange(win(["a", "b", "c"]), { position: 0, ids: ["a"], total: 1, queryState: "s1" }).ids,
    ).toEqual(["a"]);
  });
});

describe("applying query changes", () => {
  it.each([
    ["a removal moves the rest up", ["a", "b", "c"], { removed: ["b"], added: [] }, ["a", "c"], 2],
    [
      "an addition goes in at its index",
      ["a", "b"],
      { removed: [], added: [{ id: "n", index: 0 }] },
      ["n", "a", "b"],
      3,
    ],
    [
      "a changed position is a removal and an addition",
      ["a", "b", "c"],
      { removed: ["c"], added: [{ id: "c", index: 0 }] },
      ["c", "a", "b"],
      3,
    ],
    [
      "additions apply in index order",
      ["a", "b"],
      {
        removed: ["a"],
        added: [
          { id: "y", index: 2 },
          { id: "x", index: 0 },
        ],
      },
      ["x", "b", "y"],
      3,
    ],
    [
      "removing an id the window never had changes nothing when nothing is missing",
      ["a", "b"],
      { removed: ["z"], added: [] },
      ["a", "b"],
      2,
    ],
  ])("%s", (_, ids, change, expected, total) => {
    const next = applyQueryChanges(win(ids, null), {
      oldQueryState: "s1",
      newQueryState: "s2",
      total,
      ...change,
    });
    expect(next.ids).toEqual(expected);
    expect(next.queryState).toBe("s2");
    expect(next.total).toBe(total);
    expect(next.staleFrom).toBeNull();
  });

  it("a removal of an unfetched id makes everything after the first gap stale, still shown", () => {
    const window = win(["a", "b", undefined, undefined, "e", "f"], 6);
    const next = applyQueryChanges(window, {
      oldQueryState: "s1",
      newQueryState: "s2",
      removed: ["a", "zz"],
      added: [],
      total: 4,
    });
    expect(next.ids).toEqual(["b", undefined, undefined, "e"]);
    expect(next.staleFrom).toBe(1);
    expect(missingRange(next, 0, 4)).toEqual([1, 4]);
  });

  it("removals from a window far down a long list keep its rows", () => {
    const ids: (string | undefined)[] = Array.from({ length: 1000 }, (_, i) =>
      i >= 900 ? `m${i}` : undefined,
    );
    const next = applyQueryChanges(win(ids, 100_000), {
      oldQueryState: "s1",
      newQueryState: "s2",
      removed: ["m950"],
      added: [],
      total: 99_999,
    });
    expect(next.ids.filter(Boolean)).toHaveLength(99);
    expect(next.ids[950]).toBe("m951");
    expect(next.total).toBe(99_999);
  });
});
