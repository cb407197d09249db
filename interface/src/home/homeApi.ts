// What the home screen reads, all from the user's own account whatever account the mail screen
// has active, plus the documents store's operations.
import type { CalendarEvent } from "../api/calendar";
import { listOf, type JmapEngine } from "../api/core";
import { JmapError, transportError } from "../api/jmapError";
import { mailboxesFor, type Mailbox } from "../api/mailboxes";
import type { EmailHeader } from "../api/messages";

/** The properties a home row shows: headers only, never a body or its preview. */
export const HOME_ROW_PROPERTIES = [
  "id",
  "threadId",
  "mailboxIds",
  "keywords",
  "from",
  "subject",
  "receivedAt",
] as const;

export type HomeRow = Pick<EmailHeader, (typeof HOME_ROW_PROPERTIES)[number]>;

/** A document as listed: no blocks. */
export interface DocSummary {
  id: string;
  title: string;
  createdAt: string;
  updatedAt: string;
}

/** A document with its content; `blocks` is a list whose members the editor defines. */
export interface Doc extends DocSummary {
  blocks: unknown[];
}

/** The reads the home screen makes; the workspace client in the product. */
export interface HomeSource {
  mailboxes(): Promise<Mailbox[]>;
  emailHeaders(mailboxId: string, limit: number): Promise<HomeRow[]>;
  flaggedHeaders(limit: number): Promise<HomeRow[]>;
  listDocs(): Promise<DocSummary[]>;
  calendarEvents(from: string, to: string): Promise<CalendarEvent[]>;
}

async function ownHeaders(
  engine: JmapEngine,
  filter: Record<string, unknown>,
  limit: number,
): Promise<HomeRow[]> {
  const accountId = await engine.ownAccountId();
  const args = await engine.call(
    [
      [
        "Email/query",
        { accountId, filter, sort: [{ property: "receivedAt", isAscending: false }], limit },
        "q",
      ],
      [
        "Email/get",
        {
          accountId,
          "#ids": { resultOf: "q", name: "Email/query", path: "/ids" },
          properties: HOME_ROW_PROPERTIES,
        },
        "g",
      ],
    ],
    "g",
  );
  return listOf<HomeRow>(args);
}

async function sendJson(
  engine: JmapEngine,
  method: string,
  path: string,
  body: unknown,
  failureWord: string,
): Promise<Response> {
  try {
    return await engine.sendJson(method, path, body, failureWord);
  } catch (failure) {
    if (failure instanceof JmapError) throw failure;
    throw transportError(failure);
  }
}

async function readObject(res: Response, failureWord: string): Promise<Record<string, unknown>> {
  let parsed: unknown;
  try {
    parsed = await res.json();
  } catch {
    throw new JmapError(`${failureWord} invalid response`);
  }
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) {
    throw new JmapError(`${failureWord} invalid response`);
  }
  return parsed as Record<string, unknown>;
}

const docPath = (id: string) => `/docs/${encodeURIComponent(id)}`;

export async function listDocs(engine: JmapEngine): Promise<DocSummary[]> {
  const res = await sendJson(engine, "GET", "/docs", undefined, "listDocs");
  const documents = (await readObject(res, "listDocs")).documents;
  return Array.isArray(documents) ? (documents as DocSummary[]) : [];
}

export async function createDoc(engine: JmapEngine, title: string): Promise<Doc> {
  const res = await sendJson(engine, "POST", "/docs", { title }, "createDoc");
  return (await readObject(res, "createDoc")) as unknown as Doc;
}

export async function getDoc(engine: JmapEngine, id: string): Promise<Doc> {
  const res = await sendJson(engine, "GET", docPath(id), undefined, "getDoc");
  return (await readObject(res, "getDoc")) as unknown as Doc;
}

export async function saveDoc(
  engine: JmapEngine,
  id: string,
  title: string,
  blocks: unknown[],
): Promise<void> {
  await sendJson(engine, "PUT", docPath(id), { title, blocks }, "saveDoc");
}

export async function deleteDoc(engine: JmapEngine, id: string): Promise<void> {
  await sendJson(engine, "DELETE", docPath(id), undefined, "deleteDoc");
}

/** The home screen's reads over a signed-in client. */
export function homeSource(
  client: JmapEngine & { calendarEvents(from: string, to: string): Promise<CalendarEvent[]> },
): HomeSource {
  return {
    mailboxes: async () => mailboxesFor(client, await client.ownAccountId()),
    emailHeaders: (mailboxId, limit) => ownHeaders(client, { inMailbox: mailboxId }, limit),
    flaggedHeaders: (limit) => ownHeaders(client, { hasKeyword: "$flagged" }, limit),
    listDocs: () => listDocs(client),
    calendarEvents: (from, to) => client.calendarEvents(from, to),
  };
}
