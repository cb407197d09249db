import { describe, expect, it } from "vitest";
import type { Mailbox } from "../../api/mailboxes";
import { folderTree, menuLeft, nextCategoryColor, systemFolders, treeIndent } from "./folderOrder";

function box(id: string, overrides: Partial<Mailbox> = {}): Mailbox {
  return {
    id,
    name: id,
    role: null,
    parentId: null,
    sortOrder: 0,
    unreadEmails: 0,
    color: null,
    ...overrides,
  };
}

describe("systemFolders", () => {
  it("orders by role, puts unknown roles after Trash and keeps the server's order on ties", () => {
    const boxes = [
      box("weird", { role: "important" }),
      box("trash", { role: "trash" }),
      box("f", {}),
      box("sent", { role: "sent" }),
      box("inbox", { role: "inbox" }),
      box("other", { role: "all" }),
      box("snoozed", { role: "snoozed" }),
    ];
    expect(systemFolders(boxes).map((b) => b.id)).toEqual([
      "inbox",
      "snoozed",
      "sent",
      "trash",
      "weird",
      "other",
    ]);
  });
});

describe("folderTree", () => {
  it("walks the tree depth first, siblings by sortOrder then name", () => {
    const boxes = [
      box("inbox", { role: "inbox" }),
      box("alpha", { name: "Alpha", sortOrder: 2 }),
      box("zeta", { name: "Zeta", sortOrder: 1 }),
      box("b", { name: "b", parentId: "zeta" }),
      box("a", { name: "A", parentId: "zeta" }),
      box("deep", { name: "Deep", parentId: "a" }),
      box("underInbox", { name: "Under inbox", parentId: "inbox", sortOrder: 3 }),
      box("orphan", { name: "Orphan", parentId: "gone", sortOrder: 3 }),
    ];
    expect(folderTree(boxes, "en").map((r) => [r.mailbox.id, r.depth])).toEqual([
      ["zeta", 0],
      ["a", 1],
      ["deep", 2],
      ["b", 1],
      ["alpha", 0],
      ["orphan", 0],
      ["underInbox", 0],
    ]);
  });

  it("still lists folders whose parents form a cycle", () => {
    const boxes = [box("x", { parentId: "y" }), box("y", { parentId: "x" })];
    expect(folderTree(boxes, "en").map((r) => [r.mailbox.id, r.depth])).toEqual([
      ["x", 0],
      ["y", 1],
    ]);
  });

  it("indents 12 px plus 14 px a level", () => {
    expect([0, 1, 2].map(treeIndent)).toEqual([12, 26, 40]);
  });
});

describe("small rules", () => {
  it("keeps a menu 200 px from the right edge", () => {
    expect(menuLeft(100, 1000)).toBe(100);
    expect(menuLeft(990, 1000)).toBe(800);
  });

  it("gives the ninth category the first colour again", () => {
    expect(nextCategoryColor(0)).toBe("#5b8a72");
    expect(nextCategoryColor(8)).toBe("#5b8a72");
    expect(nextCategoryColor(9)).toBe("#3f7cac");
  });
});
