// Mailbox trees of an account: reading them and changing folders.
import { entry, listOf, mentions, type JmapEngine } from "./core";
import { JmapError } from "./jmapError";

export interface Mailbox {
  id: string;
  name: string;
  /** null for a user folder; "inbox", "snoozed", "drafts", "scheduled", "sent", "archive", "junk", "trash" */
  role: string | null;
  parentId: string | null;
  sortOrder: number;
  unreadEmails: number;
  /** "#" followed by six hexadecimal digits, or null */
  color: string | null;
}

export async function mailboxes(engine: JmapEngine): Promise<Mailbox[]> {
  return mailboxesFor(engine, await engine.accountId());
}

export async function mailboxesFor(engine: JmapEngine, accountId: string): Promise<Mailbox[]> {
  const args = await engine.call([["Mailbox/get", { accountId, ids: null }, "m"]], "m");
  return listOf<Mailbox>(args);
}

/** Every listed account's mailboxes, read at once; the own account first by convention. */
export async function mailboxListsFor(
  engine: JmapEngine,
  accountIds: string[],
): Promise<Record<string, Mailbox[]>> {
  const lists = await Promise.all(accountIds.map((id) => mailboxesFor(engine, id)));
  return Object.fromEntries(accountIds.map((id, i) => [id, lists[i]]));
}

async function setMailbox(
  engine: JmapEngine,
  change: Record<string, unknown>,
): Promise<Record<string, unknown>> {
  const accountId = await engine.accountId();
  return engine.call([["Mailbox/set", { accountId, ...change }, "s"]], "s");
}

async function updateMailbox(
  engine: JmapEngine,
  mailboxId: string,
  patch: Record<string, unknown>,
  failure: string,
): Promise<void> {
  const result = await setMailbox(engine, { update: { [mailboxId]: patch } });
  if (mentions(result.notUpdated, mailboxId)) throw new JmapError(failure);
}

export function setMailboxColor(
  engine: JmapEngine,
  mailboxId: string,
  color: string | null,
): Promise<void> {
  return updateMailbox(engine, mailboxId, { color }, "could not set the label color");
}

/** Creates a folder, at the top or under `parentId`, and returns its id. */
export async function createMailbox(
  engine: JmapEngine,
  name: string,
  parentId?: string | null,
): Promise<string> {
  const folder: Record<string, unknown> = { name };
  if (parentId != null) folder.parentId = parentId;
  const result = await setMailbox(engine, { create: { m: folder } });
  const created = entry(result.created, "m");
  if (!created || typeof created.id !== "string")
    throw new JmapError("could not create the folder");
  return created.id;
}

export function renameMailbox(engine: JmapEngine, mailboxId: string, name: string): Promise<void> {
  return updateMailbox(engine, mailboxId, { name }, "could not rename the folder");
}

export function moveMailbox(
  engine: JmapEngine,
  mailboxId: string,
  parentId: string | null,
): Promise<void> {
  return updateMailbox(engine, mailboxId, { parentId }, "could not move the folder");
}

export async function deleteMailbox(engine: JmapEngine, mailboxId: string): Promise<void> {
  const result = await setMailbox(engine, { destroy: [mailboxId] });
  if (mentions(result.notDestroyed, mailboxId)) throw new JmapError("could not delete the folder");
}
