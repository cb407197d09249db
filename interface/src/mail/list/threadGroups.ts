// How list records become rows: one row per conversation, or one per message.
import { isUnread } from "../../kit/isUnread";

/** The fields of a message that the list's rows read. */
export interface ListEmail {
  id: string;
  threadId: string;
  keywords: Readonly<Record<string, boolean>>;
  from: readonly { name: string | null; email: string }[] | null;
  subject: string | null;
  receivedAt: string;
  preview: string;
  hasAttachment: boolean;
  "kiv:flagDue"?: string | null;
}

/** One list row. */
export interface ThreadGroup<E extends ListEmail = ListEmail> {
  threadId: string;
  /** The newest member: the row shows its sender, subject, preview, date and due date. */
  latest: E;
  /** The members in list order; every action on the row acts on all of them. */
  memberIds: string[];
  /** The flagged members, in list order. */
  flaggedIds: string[];
  count: number;
  /** Some member is unread and not marked read on this screen. */
  hasUnread: boolean;
  /** Some member is flagged (a flag set on this screen wins over the server's keyword). */
  hasFlagged: boolean;
  hasAttachment: boolean;
}

/** Read and flag states set on this screen, which win over what the server says. */
export interface LocalStates {
  readIds: ReadonlySet<string>;
  flagOverrides: ReadonlyMap<string, boolean>;
}

export function isFlagged(email: ListEmail, flagOverrides: ReadonlyMap<string, boolean>): boolean {
  const override = flagOverrides.get(email.id);
  return override ?? email.keywords["$flagged"] === true;
}

/**
 * The row of one conversation made of the given members (at least one), for lists whose rows
 * come one per conversation from the server.
 */
export function threadGroup<E extends ListEmail>(
  members: readonly E[],
  local: LocalStates,
): ThreadGroup<E> {
  return groupOf(members, local);
}

function groupOf<E extends ListEmail>(members: readonly E[], local: LocalStates): ThreadGroup<E> {
  let latest = members[0];
  for (const member of members) {
    // Text comparison: the server's UTC date-times sort in time order. Ties keep the first.
    if (member.receivedAt > latest.receivedAt) latest = member;
  }
  const flaggedIds = members
    .filter((member) => isFlagged(member, local.flagOverrides))
    .map((member) => member.id);
  return {
    threadId: latest.threadId,
    latest,
    memberIds: members.map((member) => member.id),
    flaggedIds,
    count: members.length,
    hasUnread: members.some((member) => isUnread(member) && !local.readIds.has(member.id)),
    hasFlagged: flaggedIds.length > 0,
    hasAttachment: members.some((member) => member.hasAttachment),
  };
}

function newestFirst<E extends ListEmail>(groups: ThreadGroup<E>[]): ThreadGroup<E>[] {
  // Array sort is stable: groups of equal time keep their order.
  return groups.sort((a, b) =>
    a.latest.receivedAt === b.latest.receivedAt
      ? 0
      : a.latest.receivedAt > b.latest.receivedAt
        ? -1
        : 1,
  );
}

/**
 * One row per conversation among the records, newest conversation first. A conversation is
 * made of those of its messages that are among the records.
 */
export function groupByThread<E extends ListEmail>(
  records: readonly E[],
  local: LocalStates,
): ThreadGroup<E>[] {
  const byThread = new Map<string, E[]>();
  for (const record of records) {
    const members = byThread.get(record.threadId);
    if (members) members.push(record);
    else byThread.set(record.threadId, [record]);
  }
  return newestFirst([...byThread.values()].map((members) => groupOf(members, local)));
}

/** One row per message, newest first. */
export function listAsMessages<E extends ListEmail>(
  records: readonly E[],
  local: LocalStates,
): ThreadGroup<E>[] {
  return newestFirst(records.map((record) => groupOf([record], local)));
}

/** The rows of the records in the chosen list mode. */
export function listRows<E extends ListEmail>(
  records: readonly E[],
  flat: boolean,
  local: LocalStates,
): ThreadGroup<E>[] {
  return flat ? listAsMessages(records, local) : groupByThread(records, local);
}

/** What a press on a row's star changes. */
export interface FlagChange {
  /** The messages whose flag changes. */
  ids: string[];
  flagged: boolean;
}

/**
 * The star of a row: a lit star unflags every flagged member, so that it really goes out even
 * when an older message of the conversation carries the flag; an unlit star flags the newest.
 */
export function starToggle(group: ThreadGroup): FlagChange {
  if (group.hasFlagged) return { ids: [...group.flaggedIds], flagged: false };
  return { ids: [group.latest.id], flagged: true };
}
