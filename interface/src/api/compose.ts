// The operations that carry an outgoing message to the server: uploads (attached blobs and
// transfer links), drafts, submission, sending later and recipient suggestions.
import { entry, type JmapEngine } from "./core";
import { JmapError, transportError } from "./jmapError";
import type { EmailAddress } from "./messages";
import { uploadUrlFor } from "./urlTemplates";

/** A file about to be uploaded: its bytes, MIME type (may be empty) and name. */
export interface UploadSource {
  bytes: Blob;
  type: string;
  name: string;
}

/** Called as the bytes of an upload leave: bytes sent so far and the total. */
export type UploadProgress = (sent: number, total: number) => void;

/**
 * A request that may report the progress of its body. The transports that can watch the bytes
 * leave call `onUploadProgress`; the others call it once at the start and once at the end.
 */
export interface UploadInit extends RequestInit {
  onUploadProgress?: UploadProgress;
}

export interface UploadedBlob {
  blobId: string;
  type: string;
  size: number;
}

export interface TransferLink {
  url: string;
  filename: string;
  size: number;
  /** Unix seconds. */
  expiresAt: number;
}

export interface DraftAttachment {
  blobId: string;
  type: string;
  name: string;
}

export interface DraftInput {
  mailboxId: string;
  from: EmailAddress;
  to: EmailAddress[];
  cc?: EmailAddress[];
  bcc?: EmailAddress[];
  subject: string;
  bodyText: string;
  bodyHtml?: string;
  inReplyTo?: string[];
  references?: string[];
  attachments?: DraftAttachment[];
}

export interface RecentContact {
  name: string | null;
  email: string;
}

/** Files above this size travel as transfer links instead of attachments. */
export const MAX_ATTACHMENT_BYTES = 26_214_400;
/** The lifetimes a transfer link may be given, in days. */
export const TRANSFER_EXPIRY_DAYS = [1, 7, 30, 90] as const;

/** The e-mail object `createDraft` sends: optional members left out when empty. */
export function draftObject(input: DraftInput): Record<string, unknown> {
  const html = input.bodyHtml !== undefined && input.bodyHtml !== "";
  const draft: Record<string, unknown> = {
    mailboxIds: { [input.mailboxId]: true },
    keywords: { $draft: true },
    from: [input.from],
    to: input.to,
    subject: input.subject,
    bodyValues: html
      ? { text: { value: input.bodyText }, html: { value: input.bodyHtml } }
      : { text: { value: input.bodyText } },
    textBody: [{ partId: "text", type: "text/plain" }],
  };
  if (html) draft.htmlBody = [{ partId: "html", type: "text/html" }];
  if (input.attachments && input.attachments.length > 0)
    draft.attachments = input.attachments.map((a) => ({
      blobId: a.blobId,
      type: a.type,
      name: a.name,
      disposition: "attachment",
    }));
  if (input.cc && input.cc.length > 0) draft.cc = input.cc;
  if (input.bcc && input.bcc.length > 0) draft.bcc = input.bcc;
  if (input.inReplyTo && input.inReplyTo.length > 0) draft.inReplyTo = input.inReplyTo;
  if (input.references && input.references.length > 0) draft.references = input.references;
  return draft;
}

async function postBytes(
  engine: JmapEngine,
  url: string,
  file: UploadSource,
  failureWord: string,
  onProgress?: UploadProgress,
): Promise<unknown> {
  const init: UploadInit = {
    method: "POST",
    headers: { "content-type": file.type || "application/octet-stream" },
    body: file.bytes,
    onUploadProgress: onProgress,
  };
  let res: Response;
  try {
    res = await engine.send(url, init);
  } catch (failure) {
    throw transportError(failure);
  }
  if (!res.ok) throw new JmapError(`${failureWord} ${res.status}`);
  try {
    return await res.json();
  } catch (failure) {
    throw transportError(failure);
  }
}

export async function uploadFile(
  engine: JmapEngine,
  file: UploadSource,
  onProgress?: UploadProgress,
): Promise<UploadedBlob> {
  const session = await engine.session();
  const url = uploadUrlFor(session.uploadUrl, await engine.accountId());
  const answer = (await postBytes(
    engine,
    url,
    file,
    "upload",
    onProgress,
  )) as Partial<UploadedBlob>;
  if (typeof answer?.blobId !== "string") throw new JmapError("invalid upload response");
  return {
    blobId: answer.blobId,
    type: typeof answer.type === "string" ? answer.type : file.type,
    size: typeof answer.size === "number" ? answer.size : file.bytes.size,
  };
}

export async function uploadShare(
  engine: JmapEngine,
  file: UploadSource,
  days: number,
  onProgress?: UploadProgress,
): Promise<TransferLink> {
  const url =
    `${engine.baseUrl}/share/upload?name=${encodeURIComponent(file.name)}` +
    `&days=${encodeURIComponent(String(days))}`;
  const answer = (await postBytes(engine, url, file, "share", onProgress)) as TransferLink;
  if (typeof answer?.url !== "string") throw new JmapError("invalid share response");
  return answer;
}

/**
 * Creates the draft and returns its id. With `replaces`, the earlier version of the same draft
 * is destroyed in the same call, so the drafts folder holds one version.
 */
export async function createDraft(
  engine: JmapEngine,
  input: DraftInput,
  replaces?: string,
): Promise<string> {
  const args: Record<string, unknown> = {
    accountId: await engine.accountId(),
    create: { draft: draftObject(input) },
  };
  if (replaces !== undefined) args.destroy = [replaces];
  const result = await engine.call([["Email/set", args, "c"]], "c");
  const created = entry(result.created, "draft");
  if (!created || typeof created.id !== "string")
    throw new JmapError("the draft could not be created");
  return created.id;
}

/** The envelope of a submission: the sender and every recipient, in the order given. */
export function envelopeOf(fromEmail: string, rcpts: readonly string[]) {
  return { mailFrom: { email: fromEmail }, rcptTo: rcpts.map((email) => ({ email })) };
}

export async function submitEmail(
  engine: JmapEngine,
  emailId: string,
  fromEmail: string,
  rcpts: readonly string[],
): Promise<void> {
  const result = await engine.call(
    [
      [
        "EmailSubmission/set",
        {
          accountId: await engine.accountId(),
          create: { sub: { emailId, envelope: envelopeOf(fromEmail, rcpts) } },
        },
        "s",
      ],
    ],
    "s",
  );
  if (entry(result.created, "sub")) return;
  const refused = entry(result.notCreated, "sub");
  const reason =
    (typeof refused?.description === "string" && refused.description) ||
    (typeof refused?.type === "string" && refused.type) ||
    "the message could not be sent";
  throw new JmapError(reason);
}

export async function scheduleSend(
  engine: JmapEngine,
  emailId: string,
  fromEmail: string,
  rcpts: readonly string[],
  sendAt: number,
): Promise<void> {
  await engine.sendJson(
    "POST",
    "/send-later",
    { emailId, envelope: envelopeOf(fromEmail, rcpts), sendAt: Math.floor(sendAt) },
    "send-later",
  );
}

/** Deletes a draft that the compose window kept, when the user discards the message. */
export async function destroyDraft(engine: JmapEngine, emailId: string): Promise<void> {
  const accountId = await engine.accountId();
  await engine.call([["Email/set", { accountId, destroy: [emailId] }, "d"]], "d");
}

export async function cancelScheduledSend(engine: JmapEngine, emailId: string): Promise<void> {
  await engine.sendJson("POST", "/send-later/cancel", { emailId }, "send-later/cancel");
}

export async function recentContacts(engine: JmapEngine): Promise<RecentContact[]> {
  const res = await engine.sendJson("GET", "/contacts", undefined, "contacts");
  let answer: unknown;
  try {
    answer = await res.json();
  } catch (failure) {
    throw transportError(failure);
  }
  const list = (answer as { contacts?: unknown })?.contacts;
  if (!Array.isArray(list)) return [];
  return list
    .filter(
      (c): c is RecentContact =>
        typeof c === "object" && c !== null && typeof (c as RecentContact).email === "string",
    )
    .map((c) => ({ name: typeof c.name === "string" ? c.name : null, email: c.email }));
}
