// The order of a folder list: system folders by role, user folders as an indented tree.
import type { Mailbox } from "../../api/mailboxes";

/** The label colours offered for folders and categories, four to a row. */
export const LABEL_PALETTE: readonly string[] = [
  "#5b8a72",
  "#3f7cac",
  "#7b6cae",
  "#c07a3e",
  "#c0603e",
  "#b03a4b",
  "#4c9a8f",
  "#8a8f3a",
];

const ROLE_RANK: Readonly<Record<string, number>> = {
  inbox: 0,
  snoozed: 1,
  drafts: 2,
  scheduled: 3,
  sent: 4,
  archive: 5,
  junk: 6,
  trash: 7,
};
/** The rank of a role that the table does not name: after Trash. */
const OTHER_ROLE_RANK = 50;

export function roleRank(role: string): number {
  return ROLE_RANK[role] ?? OTHER_ROLE_RANK;
}

/** The mailboxes with a role, by role rank; equal ranks keep the server's order. */
export function systemFolders(mailboxes: readonly Mailbox[]): Mailbox[] {
  return mailboxes
    .filter((box) => box.role !== null)
    .map((box, index) => ({ box, index }))
    .sort(
      (a, b) =>
        roleRank(a.box.role as string) - roleRank(b.box.role as string) || a.index - b.index,
    )
    .map(({ box }) => box);
}

export interface TreeRow {
  mailbox: Mailbox;
  depth: number;
}

/**
 * The user folders (no role) in tree order: each folder followed at once by its children,
 * siblings by sortOrder then by name in the locale's collation. A folder whose parent is not a
 * user folder (none, a system folder, unknown) sits at the top level.
 */
export function folderTree(mailboxes: readonly Mailbox[], locale: string): TreeRow[] {
  const user = mailboxes.filter((box) => box.role === null);
  const userIds = new Set(user.map((box) => box.id));
  const children = new Map<string | null, Mailbox[]>();
  for (const box of user) {
    const parent =
      box.parentId !== null && userIds.has(box.parentId) && box.parentId !== box.id
        ? box.parentId
        : null;
    const siblings = children.get(parent);
    if (siblings) siblings.push(box);
    else children.set(parent, [box]);
  }
  const collator = new Intl.Collator(locale);
  for (const siblings of children.values()) {
    siblings.sort((a, b) => a.sortOrder - b.sortOrder || collator.compare(a.name, b.name));
  }
  const rows: TreeRow[] = [];
  // Guards against a parent cycle in the server's data, which would otherwise never end.
  const seen = new Set<string>();
  const walk = (parent: string | null, depth: number) => {
    for (const box of children.get(parent) ?? []) {
      if (seen.has(box.id)) continue;
      seen.add(box.id);
      rows.push({ mailbox: box, depth });
      walk(box.id, depth + 1);
    }
  };
  walk(null, 0);
  // Folders caught in a parent cycle never hang under the top level; list them there anyway.
  for (const box of [...user].sort(
    (a, b) => a.sortOrder - b.sortOrder || collator.compare(a.name, b.name),
  )) {
    if (seen.has(box.id)) continue;
    seen.add(box.id);
    rows.push({ mailbox: box, depth: 0 });
    walk(box.id, 1);
  }
  return rows;
}

/** Left padding in px of a tree row at `depth`. */
export function treeIndent(depth: number): number {
  return 12 + 14 * depth;
}

/** The left edge of a menu opened at x: kept 200 px clear of the window's right edge. */
export function menuLeft(x: number, viewWidth: number): number {
  return Math.min(x, viewWidth - 200);
}

/** The colour of a new category: the palette in turn, starting again after the eighth. */
export function nextCategoryColor(shownCount: number): string {
  return LABEL_PALETTE[shownCount % LABEL_PALETTE.length];
}
