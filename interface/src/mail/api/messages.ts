// The mail feature's message operations: lists, full messages, state changes, sender actions,
// blob downloads and the server's own mail endpoints (follow-up dates, snooze, send times).
import { listOf, type JmapEngine, type MethodCall } from "../../api/core";
import {
  fullPropertiesFor,
  headerPropertiesFor,
  type EmailHeader,
  type FullEmail,
} from "../../api/messages";
import { downloadUrlFor } from "../../api/urlTemplates";

async function fullRead(engine: JmapEngine) {
  return {
    properties: fullPropertiesFor(await engine.session()),
    fetchTextBodyValues: true,
    fetchHTMLBodyValues: true,
  };
}

/** A query and the `Email/get` of the ids it finds, in one request, newest first. */
async function headerList(
  engine: JmapEngine,
  filter: Record<string, unknown>,
  limit: number,
): Promise<EmailHeader[]> {
  const accountId = await engine.accountId();
  const sort = [{ property: "receivedAt", isAscending: false }];
  const args = await engine.call(
    [
      ["Email/query", { accountId, filter, sort, limit }, "q"],
      [
        "Email/get",
        {
          accountId,
          "#ids": { resultOf: "q", name: "Email/query", path: "/ids" },
          properties: headerPropertiesFor(await engine.session()),
        },
        "g",
      ],
    ],
    "g",
  );
  return listOf<EmailHeader>(args);
}

export function emailHeaders(
  engine: JmapEngine,
  mailboxId: string,
  limit = 60,
  categoryId?: string | null,
): Promise<EmailHeader[]> {
  const filter: Record<string, unknown> = { inMailbox: mailboxId };
  if (categoryId != null) filter.hasKeyword = `$category_${categoryId}`;
  return headerList(engine, filter, limit);
}

export async function searchEmails(
  engine: JmapEngine,
  text: string,
  limit = 60,
): Promise<EmailHeader[]> {
  const trimmed = text.trim();
  if (!trimmed) return [];
  return headerList(engine, { text: trimmed }, limit);
}

export function flaggedHeaders(engine: JmapEngine, limit = 100): Promise<EmailHeader[]> {
  return headerList(engine, { hasKeyword: "$flagged" }, limit);
}

/** Every message of a thread with its bodies, oldest first. */
export async function threadEmails(engine: JmapEngine, threadId: string): Promise<FullEmail[]> {
  const accountId = await engine.accountId();
  const args = await engine.call(
    [
      ["Thread/get", { accountId, ids: [threadId] }, "t"],
      [
        "Email/get",
        {
          accountId,
          "#ids": { resultOf: "t", name: "Thread/get", path: "/list/0/emailIds" },
          ...(await fullRead(engine)),
        },
        "e",
      ],
    ],
    "e",
  );
  return listOf<FullEmail>(args).sort((a, b) =>
    a.receivedAt < b.receivedAt ? -1 : a.receivedAt > b.receivedAt ? 1 : 0,
  );
}

export async function email(engine: JmapEngine, emailId: string): Promise<FullEmail | undefined> {
  const accountId = await engine.accountId();
  const args = await engine.call(
    [["Email/get", { accountId, ids: [emailId], ...(await fullRead(engine)) }, "e"]],
    "e",
  );
  return listOf<FullEmail>(args)[0];
}

/** A stored draft with everything the compose window needs, its In-Reply-To included. */
export async function draftEmail(
  engine: JmapEngine,
  emailId: string,
): Promise<FullEmail | undefined> {
  const accountId = await engine.accountId();
  const read = await fullRead(engine);
  const args = await engine.call(
    [
      [
        "Email/get",
        { accountId, ids: [emailId], ...read, properties: [...read.properties, "inReplyTo"] },
        "e",
      ],
    ],
    "e",
  );
  return listOf<FullEmail>(args)[0];
}

/** One `Email/set` with the same patch for every id; nothing is sent for no ids. */
async function patchEach(
  engine: JmapEngine,
  ids: string[],
  patch: Record<string, unknown>,
  callId: string,
): Promise<void> {
  if (ids.length === 0) return;
  const update = Object.fromEntries(ids.map((id) => [id, patch]));
  await setEmails(engine, { update }, callId);
}

async function setEmails(
  engine: JmapEngine,
  change: Record<string, unknown>,
  callId: string,
): Promise<void> {
  const accountId = await engine.accountId();
  const call: MethodCall = ["Email/set", { accountId, ...change }, callId];
  await engine.call([call], callId);
}

export function setSeen(engine: JmapEngine, emailId: string, seen: boolean): Promise<void> {
  return setSeenMany(engine, [emailId], seen);
}

export function setSeenMany(engine: JmapEngine, emailIds: string[], seen: boolean): Promise<void> {
  return patchEach(engine, emailIds, { "keywords/$seen": seen ? true : null }, "s");
}

export function setFlagged(engine: JmapEngine, emailId: string, flagged: boolean): Promise<void> {
  return patchEach(engine, [emailId], { "keywords/$flagged": flagged ? true : null }, "s");
}

export function move(engine: JmapEngine, emailId: string, from: string, to: string): Promise<void> {
  return moveMany(engine, [emailId], from, to);
}

/** Takes the messages out of `from` and into `to`, keeping their other folders. */
export function moveMany(
  engine: JmapEngine,
  emailIds: string[],
  from: string,
  to: string,
): Promise<void> {
  return patchEach(
    engine,
    emailIds,
    { [`mailboxIds/${from}`]: null, [`mailboxIds/${to}`]: true },
    "m",
  );
}

/** Makes `to` the one folder of each message, wherever it was. */
export function moveToFolder(engine: JmapEngine, emailIds: string[], to: string): Promise<void> {
  return patchEach(engine, emailIds, { mailboxIds: { [to]: true } }, "m");
}

export function destroy(engine: JmapEngine, emailId: string): Promise<void> {
  return destroyMany(engine, [emailId]);
}

export async function destroyMany(engine: JmapEngine, emailIds: string[]): Promise<void> {
  if (emailIds.length === 0) return;
  await setEmails(engine, { destroy: emailIds }, "d");
}

/** A blob of the account addressed now, as bytes with the server's content type. */
export async function downloadAttachment(
  engine: JmapEngine,
  blobId: string,
  name: string,
): Promise<Blob> {
  const session = await engine.session();
  const accountId = await engine.accountId();
  const res = await engine.fetchUrl(
    downloadUrlFor(session.downloadUrl, accountId, blobId, name),
    "download",
  );
  const bytes = await res.arrayBuffer();
  return new Blob([bytes], { type: res.headers.get("content-type") ?? "" });
}

/** Sets the follow-up due date (Unix seconds), or clears it with null. */
export async function setFlagDue(
  engine: JmapEngine,
  emailId: string,
  dueAt: number | null,
): Promise<void> {
  await engine.sendJson("POST", "/jmap/flag-due", { emailId, dueAt }, "flag-due");
}

/** Moves the messages out of `mailboxId` until `until` (Unix seconds). */
export async function snooze(
  engine: JmapEngine,
  ids: string[],
  mailboxId: string,
  until: number,
): Promise<void> {
  await engine.sendJson("POST", "/snooze", { ids, mailboxId, until }, "snooze");
}

export async function unsubscribe(engine: JmapEngine, emailId: string): Promise<void> {
  await engine.sendJson("POST", "/jmap/unsubscribe", { emailId }, "unsubscribe");
}

export async function blockSender(engine: JmapEngine, address: string): Promise<void> {
  await engine.sendJson("POST", "/filters/block", { email: address }, "block");
}

/** When the snoozed messages among `ids` come back (Unix seconds); others are left out. */
export function snoozeTimes(
  engine: JmapEngine,
  ids: readonly string[],
): Promise<Map<string, number>> {
  return timesOf(engine, "/snooze/times", ids, "snooze/times");
}

/** When the scheduled messages among `ids` go out (Unix seconds); others are left out. */
export function sendTimes(
  engine: JmapEngine,
  ids: readonly string[],
): Promise<Map<string, number>> {
  return timesOf(engine, "/send-later/times", ids, "send-later/times");
}

async function timesOf(
  engine: JmapEngine,
  path: string,
  ids: readonly string[],
  failureWord: string,
): Promise<Map<string, number>> {
  const times = new Map<string, number>();
  if (ids.length === 0) return times;
  const res = await engine.sendJson("POST", path, { ids }, failureWord);
  const answer = (await res.json()) as { times?: unknown };
  if (typeof answer?.times !== "object" || answer.times === null) return times;
  for (const [id, at] of Object.entries(answer.times as Record<string, unknown>))
    if (typeof at === "number" && Number.isFinite(at)) times.set(id, at);
  return times;
}

/** Takes an address off the block list. */
export async function unblockSender(engine: JmapEngine, address: string): Promise<void> {
  await engine.sendJson("POST", "/filters/unblock", { email: address }, "unblock");
}
