import { describe, expect, it } from "vitest";
import {
  groupByThread,
  listAsMessages,
  listRows,
  starToggle,
  type LocalStates,
} from "./threadGroups";
import { email } from "../testing/testRecords";

const none: LocalStates = { readIds: new Set(), flagOverrides: new Map() };

describe("groupByThread", () => {
  it("makes one row per conversation, led by its newest member, newest conversation first", () => {
    const records = [
      email({ id: "a1", threadId: "A", receivedAt: "2026-03-01T09:00:00Z" }),
      email({ id: "b1", threadId: "B", receivedAt: "2026-03-01T11:00:00Z" }),
      email({ id: "a2", threadId: "A", receivedAt: "2026-03-01T12:00:00Z", hasAttachment: true }),
      email({ id: "a3", threadId: "A", receivedAt: "2026-03-01T08:00:00Z" }),
    ];
    const groups = groupByThread(records, none);
    expect(groups.map((g) => [g.threadId, g.latest.id, g.memberIds, g.count])).toEqual([
      ["A", "a2", ["a1", "a2", "a3"], 3],
      ["B", "b1", ["b1"], 1],
    ]);
    expect(groups[0].hasAttachment).toBe(true);
    expect(groups[1].hasAttachment).toBe(false);
  });

  it("keeps the member met first on equal times, and the order of conversations of equal time", () => {
    const at = "2026-03-01T09:00:00Z";
    const records = [
      email({ id: "x1", threadId: "X", receivedAt: at }),
      email({ id: "y1", threadId: "Y", receivedAt: at }),
      email({ id: "x2", threadId: "X", receivedAt: at }),
    ];
    const groups = groupByThread(records, none);
    expect(groups.map((g) => [g.threadId, g.latest.id])).toEqual([
      ["X", "x1"],
      ["Y", "y1"],
    ]);
  });

  it.each([
    ["an unread member", { keywords: {} }, none, true],
    [
      "an unread member marked read here",
      { id: "r", keywords: {} },
      { readIds: new Set(["r"]), flagOverrides: new Map() },
      false,
    ],
    ["only read members", { keywords: { $seen: true } }, none, false],
  ] as const)("hasUnread with %s", (_, older, local, expected) => {
    const records = [
      email({ threadId: "T", receivedAt: "2026-03-02T00:00:00Z" }),
      email({ threadId: "T", ...older }),
    ];
    expect(groupByThread(records, local)[0].hasUnread).toBe(expected);
  });

  it("counts a flag set on this screen over the server's keyword", () => {
    const flaggedOnServer = email({
      id: "f",
      threadId: "T",
      keywords: { $seen: true, $flagged: true },
    });
    const plain = email({ id: "p", threadId: "T", receivedAt: "2026-03-02T00:00:00Z" });
    expect(groupByThread([plain, flaggedOnServer], none)[0]).toMatchObject({
      hasFlagged: true,
      flaggedIds: ["f"],
    });
    const unflaggedHere: LocalStates = {
      readIds: new Set(),
      flagOverrides: new Map([["f", false]]),
    };
    expect(groupByThread([plain, flaggedOnServer], unflaggedHere)[0]).toMatchObject({
      hasFlagged: false,
      flaggedIds: [],
    });
    const flaggedHere: LocalStates = { readIds: new Set(), flagOverrides: new Map([["p", true]]) };
    expect(groupByThread([plain], flaggedHere)[0].hasFlagged).toBe(true);
  });
});

describe("listAsMessages", () => {
  it("makes one row per message, newest first, each with its own flags", () => {
    const records = [
      email({ id: "a1", threadId: "A", receivedAt: "2026-03-01T09:00:00Z", keywords: {} }),
      email({ id: "a2", threadId: "A", receivedAt: "2026-03-01T12:00:00Z" }),
    ];
    const rows = listAsMessages(records, none);
    expect(rows.map((r) => [r.threadId, r.latest.id, r.memberIds, r.count, r.hasUnread])).toEqual([
      ["A", "a2", ["a2"], 1, false],
      ["A", "a1", ["a1"], 1, true],
    ]);
    expect(listRows(records, true, none)).toEqual(rows);
    expect(listRows(records, false, none)).toHaveLength(1);
  });
});

describe("starToggle", () => {
  it("flags the newest member of an unflagged conversation", () => {
    const records = [
      email({ id: "new", threadId: "T", receivedAt: "2026-03-02T00:00:00Z" }),
      email({ id: "old", threadId: "T" }),
    ];
    expect(starToggle(groupByThread(records, none)[0])).toEqual({ ids: ["new"], flagged: true });
  });

  it("unflags every flagged member, also an older one, so that the star goes out", () => {
    const records = [
      email({ id: "new", threadId: "T", receivedAt: "2026-03-02T00:00:00Z" }),
      email({ id: "old", threadId: "T", keywords: { $seen: true, $flagged: true } }),
    ];
    const group = groupByThread(records, none)[0];
    const change = starToggle(group);
    expect(change).toEqual({ ids: ["old"], flagged: false });
    const after: LocalStates = {
      readIds: new Set(),
      flagOverrides: new Map(change.ids.map((id) => [id, change.flagged])),
    };
    expect(groupByThread(records, after)[0].hasFlagged).toBe(false);
  });
});
