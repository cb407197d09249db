// Editing filter rules: the summary line, the action checkboxes and the checks before a save.
import type { FilterAction, FilterField, FilterRule } from "../api/mailSettings";
import type { Mailbox } from "../api/mailboxes";
import type { Texts } from "../i18n/en";

export type ActionType = FilterAction["type"];

export function fieldLabel(t: Texts, field: FilterField): string {
  switch (field) {
    case "from":
      return t.filterFieldFrom;
    case "to":
      return t.filterFieldTo;
    case "cc":
      return t.filterFieldCc;
    case "subject":
      return t.filterFieldSubject;
  }
}

export function actionLabel(t: Texts, type: ActionType): string {
  switch (type) {
    case "fileInto":
      return t.filterActionFileInto;
    case "markRead":
      return t.filterActionMarkRead;
    case "star":
      return t.filterActionStar;
    case "delete":
      return t.filterActionDelete;
  }
}

/** One line: the conditions, an arrow, the actions. */
export function ruleSummary(t: Texts, rule: FilterRule): string {
  const conditions = rule.conditions.map(
    (c) => `${fieldLabel(t, c.field)} ${c.op === "is" ? "=" : "∋"} "${c.value}"`,
  );
  const joined = conditions.join(rule.match === "all" ? " · " : ` ${t.filterOr} `);
  const actions = rule.actions
    .map((a) =>
      a.type === "fileInto" ? `${actionLabel(t, a.type)} ${a.mailbox}` : actionLabel(t, a.type),
    )
    .join(", ");
  return `${joined} → ${actions}`;
}

/** A random UUID of version 4. */
export function newRuleId(): string {
  if (typeof crypto.randomUUID === "function") return crypto.randomUUID();
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = [...bytes].map((b) => b.toString(16).padStart(2, "0")).join("");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

export function newRule(): FilterRule {
  return {
    id: newRuleId(),
    name: "",
    match: "all",
    conditions: [{ field: "from", op: "contains", value: "" }],
    actions: [],
    enabled: true,
  };
}

/** A deep copy for the editor, so that Cancel leaves the list as it was. */
export function copyRule(rule: FilterRule): FilterRule {
  return structuredClone(rule);
}

/** Folders a rule may file into: every folder but those that hold mail for later. */
export function folderChoices(mailboxes: Mailbox[]): string[] {
  return mailboxes.filter((m) => m.role !== "snoozed" && m.role !== "scheduled").map((m) => m.name);
}

export function hasAction(rule: FilterRule, type: ActionType): boolean {
  return rule.actions.some((a) => a.type === type);
}

/** The actions after a checkbox of the editor was checked or unchecked. */
export function toggleAction(
  actions: FilterAction[],
  type: ActionType,
  on: boolean,
  folders: string[],
): FilterAction[] {
  if (type === "delete") return on ? [{ type: "delete" }] : [];
  const others = actions.filter((a) => a.type !== type && a.type !== "delete");
  if (!on) return others;
  if (type === "fileInto") return [...others, { type: "fileInto", mailbox: folders[0] ?? "" }];
  return [...others, { type }];
}

/** The actions after a folder was chosen for "Move to folder": that action comes first. */
export function chooseFolder(actions: FilterAction[], mailbox: string): FilterAction[] {
  return [{ type: "fileInto", mailbox }, ...actions.filter((a) => a.type !== "fileInto")];
}

export type RuleProblem = "condition" | "action";

/** The rule as it is stored (blank conditions dropped, values kept as typed), or its problem. */
export function readyToSave(rule: FilterRule): FilterRule | RuleProblem {
  const conditions = rule.conditions.filter((c) => c.value.trim() !== "");
  if (conditions.length === 0) return "condition";
  if (rule.actions.length === 0) return "action";
  return { ...rule, conditions };
}

/** The list with the rule in its old place, or at the end when it is new. */
export function withRule(list: FilterRule[], rule: FilterRule): FilterRule[] {
  const at = list.findIndex((r) => r.id === rule.id);
  if (at < 0) return [...list, rule];
  return list.map((r, i) => (i === at ? rule : r));
}

/** The list with one rule moved one place up (-1) or down (+1). */
export function moved(list: FilterRule[], index: number, by: -1 | 1): FilterRule[] {
  const target = index + by;
  if (index < 0 || index >= list.length || target < 0 || target >= list.length) return list;
  const copy = [...list];
  [copy[index], copy[target]] = [copy[target], copy[index]];
  return copy;
}
