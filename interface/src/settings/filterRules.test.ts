import { describe, expect, it } from "vitest";
import type { FilterRule } from "../api/mailSettings";
import { en } from "../i18n/en";
import {
  chooseFolder,
  folderChoices,
  moved,
  newRule,
  readyToSave,
  ruleSummary,
  toggleAction,
  withRule,
} from "./filterRules";

const rule = (patch: Partial<FilterRule>): FilterRule => ({ ...newRule(), ...patch });

describe("filter rules", () => {
  it.each<[string, Partial<FilterRule>, string]>([
    [
      "all",
      {
        conditions: [
          { field: "subject", op: "contains", value: "invoice" },
          { field: "from", op: "is", value: "a@b.c" },
        ],
        actions: [{ type: "fileInto", mailbox: "Receipts" }, { type: "markRead" }],
      },
      'Subject ∋ "invoice" · From = "a@b.c" → Move to folder Receipts, Mark as read',
    ],
    [
      "any",
      {
        match: "any",
        conditions: [
          { field: "to", op: "contains", value: "x" },
          { field: "cc", op: "contains", value: "y" },
        ],
        actions: [{ type: "delete" }],
      },
      'To ∋ "x" or Cc ∋ "y" → Delete it',
    ],
    [
      "any with one condition",
      {
        match: "any",
        conditions: [{ field: "to", op: "is", value: "x" }],
        actions: [{ type: "star" }],
      },
      'To = "x" → Star it',
    ],
  ])("summarises %s", (_, patch, summary) => {
    expect(ruleSummary(en, rule(patch))).toBe(summary);
  });

  it("new rules get distinct version 4 ids and start as the editor expects", () => {
    const a = newRule();
    expect(a.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(newRule().id).not.toBe(a.id);
    expect(a).toMatchObject({ name: "", match: "all", actions: [], enabled: true });
    expect(a.conditions).toEqual([{ field: "from", op: "contains", value: "" }]);
  });

  it("delete stands alone and the folder choice comes first", () => {
    const folders = ["Inbox", "Receipts"];
    let actions = toggleAction([], "fileInto", true, folders);
    actions = toggleAction(actions, "star", true, folders);
    expect(actions).toEqual([{ type: "fileInto", mailbox: "Inbox" }, { type: "star" }]);
    expect(
      chooseFolder([{ type: "star" }, { type: "fileInto", mailbox: "Inbox" }], "Receipts"),
    ).toEqual([{ type: "fileInto", mailbox: "Receipts" }, { type: "star" }]);
    const deleting = toggleAction(actions, "delete", true, folders);
    expect(deleting).toEqual([{ type: "delete" }]);
    expect(toggleAction(deleting, "delete", false, folders)).toEqual([]);
    expect(toggleAction([], "fileInto", true, [])).toEqual([{ type: "fileInto", mailbox: "" }]);
  });

  it("drops blank conditions, keeps values as typed and names what is missing", () => {
    const blank = rule({
      conditions: [{ field: "from", op: "contains", value: "  " }],
      actions: [{ type: "star" }],
    });
    expect(readyToSave(blank)).toBe("condition");
    const noAction = rule({ conditions: [{ field: "from", op: "contains", value: "x" }] });
    expect(readyToSave(noAction)).toBe("action");
    const mixed = rule({
      conditions: [
        { field: "from", op: "contains", value: " ann " },
        { field: "to", op: "is", value: "" },
      ],
      actions: [{ type: "star" }],
    });
    expect(readyToSave(mixed)).toMatchObject({
      conditions: [{ field: "from", op: "contains", value: " ann " }],
    });
  });

  it("places rules: edits keep their place, new ones go last, moves stay in bounds", () => {
    const [a, b, c] = [rule({ id: "a" }), rule({ id: "b" }), rule({ id: "c" })];
    const edited = { ...b, name: "B" };
    expect(withRule([a, b], edited).map((r) => r.name)).toEqual(["", "B"]);
    expect(withRule([a, b], c).map((r) => r.id)).toEqual(["a", "b", "c"]);
    expect(moved([a, b, c], 2, -1).map((r) => r.id)).toEqual(["a", "c", "b"]);
    expect(moved([a, b, c], 0, -1).map((r) => r.id)).toEqual(["a", "b", "c"]);
    expect(moved([a, b, c], 2, 1).map((r) => r.id)).toEqual(["a", "b", "c"]);
  });

  it("offers every folder but the snoozed and scheduled ones", () => {
    const box = (name: string, role: string | null) => ({
      id: name,
      name,
      role,
      parentId: null,
      sortOrder: 0,
      unreadEmails: 0,
      color: null,
    });
    expect(
      folderChoices([
        box("Inbox", "inbox"),
        box("Snoozed", "snoozed"),
        box("Later", "scheduled"),
        box("Receipts", null),
      ]),
    ).toEqual(["Inbox", "Receipts"]);
  });
});
