// The message records every screen shares: list rows and full messages, the properties to ask
// the server for, and what a full message's parts hold. The operations are the mail feature's.
import { advertises, VENDOR_MAIL_CAPABILITY, type JmapSession } from "./core";

export interface EmailAddress {
  name: string | null;
  email: string;
}

export interface AuthenticationResult {
  spf: string | null;
  dkim: string | null;
  dmarc: string | null;
}

export interface EmailHeader {
  id: string;
  threadId: string;
  blobId: string;
  mailboxIds: Record<string, boolean>;
  keywords: Record<string, boolean>;
  from: EmailAddress[] | null;
  to: EmailAddress[] | null;
  cc: EmailAddress[] | null;
  bcc: EmailAddress[] | null;
  subject: string | null;
  /** RFC 3339 date-time in UTC; every list is ordered by it. */
  receivedAt: string;
  size: number;
  preview: string;
  hasAttachment: boolean;
  messageId: string[] | null;
  references: string[] | null;
  "kiv:authentication"?: AuthenticationResult | null;
  /** Follow-up due date, in the same form as `receivedAt`. */
  "kiv:flagDue"?: string | null;
}

export interface EmailBodyPart {
  partId: string | null;
  blobId: string;
  name: string;
  type: string;
  size: number;
  cid: string | null;
}

export interface UnsubscribeInfo {
  oneClick: boolean;
  mailto: string | null;
  http: string | null;
}

export interface FullEmail extends EmailHeader {
  textBody: EmailBodyPart[];
  htmlBody: EmailBodyPart[];
  bodyValues: Record<string, { value: string }>;
  attachments: EmailBodyPart[];
  "kiv:listUnsubscribe"?: UnsubscribeInfo | null;
  /** Read only for a draft opened again (`draftEmail`). */
  inReplyTo?: string[] | null;
}

/** The standard Email properties of a list row (RFC 8621). */
export const STANDARD_HEADER_PROPERTIES = [
  "id",
  "threadId",
  "blobId",
  "mailboxIds",
  "keywords",
  "from",
  "to",
  "cc",
  "bcc",
  "subject",
  "receivedAt",
  "size",
  "preview",
  "hasAttachment",
  "messageId",
  "references",
];

/** The server's own properties of a list row, asked for only where it advertises them. */
export const VENDOR_HEADER_PROPERTIES = ["kiv:authentication", "kiv:flagDue"];

export const HEADER_PROPERTIES = [...STANDARD_HEADER_PROPERTIES, ...VENDOR_HEADER_PROPERTIES];

export const FULL_PROPERTIES = [
  ...HEADER_PROPERTIES,
  "textBody",
  "htmlBody",
  "bodyValues",
  "attachments",
  "kiv:listUnsubscribe",
];

/**
 * The list-row properties to ask this server for: a server that does not advertise the
 * vendor mail capability refuses unknown properties, so they are left out there.
 */
export function headerPropertiesFor(session: JmapSession): string[] {
  return advertises(session, VENDOR_MAIL_CAPABILITY)
    ? HEADER_PROPERTIES
    : STANDARD_HEADER_PROPERTIES;
}

/** The full-message properties to ask this server for (see `headerPropertiesFor`). */
export function fullPropertiesFor(session: JmapSession): string[] {
  return advertises(session, VENDOR_MAIL_CAPABILITY)
    ? FULL_PROPERTIES
    : FULL_PROPERTIES.filter((p) => !p.startsWith("kiv:"));
}

/**
 * The unsubscribe web page to open, when the message names one with an http or https address.
 * The header comes from the sender, so any other scheme (javascript:, data:, file:…) is refused.
 */
export function unsubscribePageUrl(info: UnsubscribeInfo | null | undefined): string | undefined {
  if (!info || typeof info.http !== "string") return undefined;
  try {
    const url = new URL(info.http.trim());
    return url.protocol === "http:" || url.protocol === "https:" ? url.href : undefined;
  } catch {
    return undefined;
  }
}

/** The plain-text body: the values of the text/plain parts, joined by line feeds. */
export function textBodyOf(message: FullEmail): string | undefined {
  return joinValues(message, message.textBody, (type) => type === "text/plain");
}

/** The HTML body: the values of the HTML parts, joined by line feeds. */
export function htmlBodyOf(message: FullEmail): string | undefined {
  return joinValues(message, message.htmlBody, () => true);
}

/** Inline images: the attachments referred to by a Content-ID. */
export function inlineParts(message: FullEmail): EmailBodyPart[] {
  return (message.attachments ?? []).filter((part) => part.cid != null);
}

/** The attachments listed as files. */
export function fileAttachments(message: FullEmail): EmailBodyPart[] {
  return (message.attachments ?? []).filter((part) => part.cid == null);
}

function joinValues(
  message: FullEmail,
  parts: EmailBodyPart[] | undefined,
  typeFits: (type: string) => boolean,
): string | undefined {
  const values: string[] = [];
  for (const part of parts ?? []) {
    if (part.partId == null) continue;
    // An HTML-only message lists its HTML part as its text body too: that is no plain text.
    if (part.type && !typeFits(part.type.toLowerCase())) continue;
    const bodyValues = message.bodyValues ?? {};
    if (!Object.hasOwn(bodyValues, part.partId)) continue;
    const value = bodyValues[part.partId]?.value;
    if (typeof value === "string") values.push(value);
  }
  return values.length ? values.join("\n") : undefined;
}
