// The rules of the compose window that do not need the screen: the first content of each mode,
// subjects, reply-all recipients, quotes, recipient chips, the rich test, the plain-text form of
// the body, transfer-link cards and the schedule presets.
import type { EmailAddress, FullEmail } from "../../api/messages";
import type { TransferLink } from "../../api/compose";
import type { Texts } from "../../i18n/en";
import { isPlausibleAddress } from "../../kit/emailAddress";
import { formatShortDate } from "../../kit/formatShortDate";
import { formatSize } from "../../kit/formatSize";
import { isSafeLinkTarget, sanitizeEditorHtml } from "../../kit/editor/editorHtml";
import type { ComposeAttachment, ComposeContext } from "./composeContext";
import { htmlToText } from "./htmlText";

export { htmlToText };

/** A recipient chip; `invalid` marks an address that cannot be delivered to. */
export interface Recipient extends EmailAddress {
  invalid?: boolean;
}

/** What the window starts with. */
export interface InitialContent {
  to: Recipient[];
  cc: Recipient[];
  bcc: Recipient[];
  showCc: boolean;
  showBcc: boolean;
  subject: string;
  body: string;
  quote: string;
  inReplyTo: string[];
  references: string[];
  attachments: ComposeAttachment[];
  /** The editor's HTML as stored in a draft opened again; signature and footer are in it. */
  editorHtml?: string;
  /** The draft opened again, replaced by the next save. */
  draftId?: string;
  /** The sender of a draft opened again. */
  from?: string;
}

/** Transfer link entry as the window keeps it. */
export interface LinkEntry {
  url: string;
  name: string;
  size: number;
  expiresAt: number;
}

export function linkEntryOf(link: TransferLink): LinkEntry {
  return { url: link.url, name: link.filename, size: link.size, expiresAt: link.expiresAt };
}

// ---- subjects ------------------------------------------------------------------------------

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

/**
 * The subject with every leading run of the given prefix words removed ("Re:", "RE :", "re:re:"),
 * case-insensitively, each followed by optional white space. French writes a space before the
 * colon, so one is allowed there too.
 */
export function stripPrefixes(
  subject: string | null | undefined,
  words: readonly string[],
): string {
  const alternatives = words.map(escapeRegExp).join("|");
  const pattern = new RegExp(`^(?:(?:${alternatives})[ \\u00a0\\u202f]?:\\s*)+`, "i");
  return (subject ?? "").replace(pattern, "");
}

const REPLY_WORDS = ["re"];
const FORWARD_WORDS = ["fwd", "fw", "tr"];

export function replySubject(subject: string | null | undefined, texts: Texts): string {
  return texts.composeReplyPrefix + stripPrefixes(subject, REPLY_WORDS);
}

export function forwardSubject(subject: string | null | undefined, texts: Texts): string {
  return texts.composeForwardPrefix + stripPrefixes(subject, FORWARD_WORDS);
}

// ---- recipients ----------------------------------------------------------------------------

const key = (email: string | null | undefined) => (email ?? "").trim().toLowerCase();

/** To and Cc of a reply to all: the user's own address and repeats left out. */
export function replyAllRecipients(
  source: Pick<FullEmail, "from" | "to" | "cc">,
  ownAddresses: readonly string[],
): { to: Recipient[]; cc: Recipient[] } {
  const own = new Set(ownAddresses.map(key));
  const taken = new Set<string>();
  const keep = (list: readonly EmailAddress[]) =>
    list.filter((a) => {
      const k = key(a.email);
      if (k === "" || own.has(k) || taken.has(k)) return false;
      taken.add(k);
      return true;
    });
  const to = keep([...(source.from ?? []), ...(source.to ?? [])]);
  const cc = keep(source.cc ?? []);
  return { to: to.map(copyAddress), cc: cc.map(copyAddress) };
}

function copyAddress(a: EmailAddress): Recipient {
  return { name: a.name ?? null, email: a.email };
}

export { isPlausibleAddress };

/**
 * Typed text made into recipients: split at commas, semicolons and white space; the pieces with
 * "@" become addresses without a name, those already in the field or repeated left out. `clear`
 * tells whether the input empties (some piece had "@").
 */
export function commitRecipients(
  text: string,
  field: readonly Recipient[],
): { added: Recipient[]; clear: boolean } {
  const pieces = text.split(/[,;\s]+/).filter((p) => p.includes("@"));
  const seen = new Set(field.map((r) => key(r.email)));
  const added: Recipient[] = [];
  for (const piece of pieces) {
    const k = key(piece);
    if (seen.has(k)) continue;
    seen.add(k);
    added.push(
      isPlausibleAddress(piece)
        ? { name: null, email: piece }
        : { name: null, email: piece, invalid: true },
    );
  }
  return { added, clear: pieces.length > 0 };
}

/** The number of distinct addresses over To, Cc and Bcc. */
export function recipientCount(...fields: (readonly Recipient[])[]): number {
  return new Set(fields.flat().map((r) => key(r.email))).size;
}

/** Every address of To, then Cc, then Bcc, in field order: the envelope's recipients. */
export function envelopeRecipients(...fields: (readonly Recipient[])[]): string[] {
  return fields.flat().map((r) => r.email);
}

/** Up to six suggestions for the typed text that the field does not hold yet. */
export function suggestionsFor<T extends EmailAddress>(
  contacts: readonly T[],
  field: readonly Recipient[],
  text: string,
): T[] {
  const query = text.trim().toLowerCase();
  if (query === "") return [];
  const inField = new Set(field.map((r) => key(r.email)));
  return contacts
    .filter(
      (c) =>
        !inField.has(key(c.email)) &&
        (c.email.toLowerCase().includes(query) || (c.name ?? "").toLowerCase().includes(query)),
    )
    .slice(0, 6);
}

// ---- quotes --------------------------------------------------------------------------------

export interface DateForm {
  locale?: string;
  timeZone?: string;
  now?: Date;
}

function senderName(source: Pick<FullEmail, "from">, texts: Texts): string {
  const first = source.from?.[0];
  if (!first) return texts.mailUnknownSender;
  const name = first.name?.trim();
  return name ? (first.name as string) : first.email || texts.mailUnknownSender;
}

/** The message's plain text: its text/plain parts joined, else its preview. */
export function sourceText(source: FullEmail): string {
  const parts = (source.textBody ?? []).filter((p) => p.type === "text/plain");
  const values = parts
    .map((p) => (p.partId === null ? undefined : source.bodyValues?.[p.partId]?.value))
    .filter((v): v is string => typeof v === "string");
  return values.length > 0 ? values.join("\n") : (source.preview ?? "");
}

export function replyQuote(source: FullEmail, texts: Texts, form: DateForm = {}): string {
  const date = formatShortDate(source.receivedAt, form.now, form);
  const header = `${date} — ${senderName(source, texts)} ${texts.composeWroteOn}`;
  const body = sourceText(source)
    .split("\n")
    .map((line) => `> ${line}`)
    .join("\n");
  return `${header}\n${body}`;
}

/** A moment written out whole for a header block read later elsewhere: weekday, date and time. */
export function fullDateTime(iso: string, form: DateForm = {}): string {
  const date = new Date(iso);
  if (Number.isNaN(date.getTime())) return iso;
  return new Intl.DateTimeFormat(form.locale, {
    dateStyle: "full",
    timeStyle: "short",
    timeZone: form.timeZone,
  }).format(date);
}

export function forwardBlock(source: FullEmail, texts: Texts, form: DateForm = {}): string {
  const to = (source.to ?? []).map((a) => (a.name ? a.name : a.email)).join(", ");
  return [
    texts.composeForwardedIntro,
    `${texts.composeLabelFrom} ${senderName(source, texts)} <${source.from?.[0]?.email ?? ""}>`,
    `${texts.composeLabelDate} ${fullDateTime(source.receivedAt, form)}`,
    `${texts.composeLabelSubject} ${source.subject ?? ""}`,
    `${texts.composeLabelTo} ${to}`,
    "",
    sourceText(source),
  ].join("\n");
}

/** The files of a message that a forward carries along, by their stored blobs. */
export function forwardedAttachments(source: FullEmail): ComposeAttachment[] {
  return (source.attachments ?? []).map((part) => ({
    blobId: part.blobId,
    name: part.name || "attachment",
    type: part.type || "application/octet-stream",
    size: part.size,
  }));
}

/** The window's first content for the context. */
export function initialContent(
  context: ComposeContext,
  ownAddresses: readonly string[],
  texts: Texts,
  form: DateForm = {},
): InitialContent {
  const empty: InitialContent = {
    to: [],
    cc: [],
    bcc: [],
    showCc: false,
    showBcc: false,
    subject: "",
    body: "",
    quote: "",
    inReplyTo: [],
    references: [],
    attachments: context.attachments ? [...context.attachments] : [],
  };
  if (context.mode === "draft" && context.draft) return draftContent(context.draft, texts);
  const source = context.replyTo;
  if (context.mode === "new" || !source) {
    return {
      ...empty,
      to: (context.to ?? []).map(copyAddress),
      subject: context.subject ?? "",
      body: context.body ?? "",
    };
  }
  const threading = {
    inReplyTo: [...(source.messageId ?? [])],
    references: [...(source.references ?? []), ...(source.messageId ?? [])],
  };
  if (context.mode === "forward") {
    return {
      ...empty,
      subject: forwardSubject(source.subject, texts),
      quote: forwardBlock(source, texts, form),
      attachments: [...empty.attachments, ...forwardedAttachments(source)],
    };
  }
  const base = {
    ...empty,
    ...threading,
    subject: replySubject(source.subject, texts),
    body: context.body ?? "",
    quote: replyQuote(source, texts, form),
  };
  if (context.mode === "reply") {
    const first = source.from?.[0];
    return { ...base, to: first ? [copyAddress(first)] : [] };
  }
  const { to, cc } = replyAllRecipients(source, ownAddresses);
  return { ...base, to, cc, showCc: cc.length > 0 };
}

/**
 * A stored text split into what the user wrote and the quote that the window appended on saving
 * (a reply's "… wrote:" header with its "> " lines, or a forward's block), found at the end after
 * an empty line. Without such a quote the whole text is the user's.
 */
export function splitSavedQuote(text: string, texts: Texts): { body: string; quote: string } {
  const lines = text.replace(/\r\n/g, "\n").split("\n");
  for (let k = 1; k < lines.length; k++) {
    if (lines[k - 1] !== "") continue;
    const forward = lines[k] === texts.composeForwardedIntro;
    const reply =
      lines[k].endsWith(` ${texts.composeWroteOn}`) &&
      lines.slice(k + 1).every((line) => line.startsWith(">"));
    if (!forward && !reply) continue;
    let end = k - 1;
    while (end > 0 && lines[end - 1] === "") end--;
    return { body: lines.slice(0, end).join("\n"), quote: lines.slice(k).join("\n") };
  }
  return { body: text, quote: "" };
}

/** The HTML that the window wrote for a quote, taken off the end of a stored HTML body. */
function withoutSavedQuote(html: string): string {
  const start = html.lastIndexOf("<br><br><blockquote>");
  return start >= 0 && html.trimEnd().endsWith("</blockquote>") ? html.slice(0, start) : html;
}

/** A stored draft's HTML body (its saved quote left out), else its plain text as HTML. */
export function draftEditorHtml(draft: FullEmail, quoted: boolean, body: string): string {
  const html = (draft.htmlBody ?? [])
    .filter((p) => p.type === "text/html" && p.partId !== null)
    .map((p) => draft.bodyValues?.[p.partId as string]?.value)
    .filter((v): v is string => typeof v === "string");
  if (html.length > 0) {
    const joined = html.join("");
    return sanitizeEditorHtml(quoted ? withoutSavedQuote(joined) : joined);
  }
  return escapeHtml(body).replace(/\n/g, "<br>");
}

/** The window's content for a stored draft: every field as it was saved. */
export function draftContent(draft: FullEmail, texts: Texts): InitialContent {
  const { body, quote } = splitSavedQuote(sourceText(draft), texts);
  const cc = (draft.cc ?? []).map(copyAddress);
  const bcc = (draft.bcc ?? []).map(copyAddress);
  return {
    to: (draft.to ?? []).map(copyAddress),
    cc,
    bcc,
    showCc: cc.length > 0,
    showBcc: bcc.length > 0,
    subject: draft.subject ?? "",
    body: "",
    quote,
    inReplyTo: [...(draft.inReplyTo ?? [])],
    references: [...(draft.references ?? [])],
    attachments: (draft.attachments ?? []).map((part) => ({
      blobId: part.blobId,
      name: part.name || "attachment",
      type: part.type || "application/octet-stream",
      size: part.size,
    })),
    editorHtml: draftEditorHtml(draft, quote !== "", body),
    draftId: draft.id,
    from: draft.from?.[0]?.email,
  };
}

// ---- HTML ----------------------------------------------------------------------------------

export function escapeHtml(text: string): string {
  return text
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;");
}

/** The editor's first HTML: the context text, then the signature and the footer. */
export function initialEditorHtml(body: string, signature: string, footer: string): string {
  const blocks = [signature, footer].map((b) => b.trim()).filter((b) => b !== "");
  const text = escapeHtml(body).replace(/\n/g, "<br>");
  if (blocks.length === 0) return text;
  return `${text}<br><br>${sanitizeEditorHtml(blocks.join("<br>"))}`;
}

const RICH_TAG =
  /<(?:b|strong|i|em|u|s|strike|a|ul|ol|li|h[1-6]|blockquote|pre|img|hr|font|span)\b/i;

/** Whether the body carries formatting that plain text would lose. */
export function isRichHtml(html: string): boolean {
  return (
    RICH_TAG.test(html) ||
    /\sstyle\s*=\s*"/i.test(html) ||
    /\sdata-kiv-latex\b/i.test(html) ||
    /\sdata-kiv-lang\b/i.test(html)
  );
}

// ---- transfer links ------------------------------------------------------------------------

export interface Formats {
  locale?: string;
  timeZone?: string;
}

export function expiryDate(expiresAt: number, form: Formats = {}): string {
  return new Intl.DateTimeFormat(form.locale, {
    dateStyle: "medium",
    timeZone: form.timeZone,
  }).format(new Date(expiresAt * 1000));
}

export function linkLine(link: LinkEntry, texts: Texts, form: Formats = {}): string {
  return `${link.name} (${formatSize(link.size, form.locale)}) — ${link.url} (${texts.transferExpires(expiryDate(link.expiresAt, form))})`;
}

export function linkCard(link: LinkEntry, texts: Texts, form: Formats = {}): string {
  const meta = `${formatSize(link.size, form.locale)} · ${texts.transferExpires(expiryDate(link.expiresAt, form))}`;
  const href = isSafeLinkTarget(link.url) ? escapeHtml(link.url) : "";
  return (
    `<div style="border:1px solid #dcd7cc;border-radius:10px;padding:14px 16px;margin-top:12px;max-width:420px;font-family:system-ui,-apple-system,sans-serif">` +
    `<div style="font-size:13px;color:#8a8578;margin-bottom:6px">${escapeHtml(texts.transferSharedFile)}</div>` +
    `<div style="font-weight:600;color:#102a43;word-break:break-all">${escapeHtml(link.name)}</div>` +
    `<div style="font-size:12px;color:#8a8578;margin:4px 0 10px">${escapeHtml(meta)}</div>` +
    `<a href="${href}" style="display:inline-block;background:#e76f51;color:#fff;text-decoration:none;padding:8px 14px;border-radius:8px;font-size:13px;font-weight:600">${escapeHtml(texts.transferDownload)}</a>` +
    `</div>`
  );
}

/** The two bodies of the message: plain text always, HTML when it has formatting or links. */
export function messageBodies(
  bodyHtml: string,
  quote: string,
  links: readonly LinkEntry[],
  texts: Texts,
  form: Formats = {},
): { text: string; html?: string } {
  let text = htmlToText(bodyHtml);
  if (quote !== "") text += `\n\n${quote}`;
  if (links.length > 0) text += `\n\n${links.map((l) => linkLine(l, texts, form)).join("\n")}`;
  if (!isRichHtml(bodyHtml) && links.length === 0) return { text };
  let html = bodyHtml + links.map((l) => linkCard(l, texts, form)).join("");
  if (quote !== "")
    html += `<br><br><blockquote>${escapeHtml(quote).replace(/\n/g, "<br>")}</blockquote>`;
  return { text, html };
}

// ---- schedule ------------------------------------------------------------------------------

export interface SchedulePreset {
  id: "tomorrowMorning" | "tomorrowAfternoon" | "mondayMorning";
  at: Date;
}

function atLocal(base: Date, daysAhead: number, hour: number): Date {
  const d = new Date(
    base.getFullYear(),
    base.getMonth(),
    base.getDate() + daysAhead,
    hour,
    0,
    0,
    0,
  );
  return d;
}

/** Tomorrow at 08:00 and 13:00, and the next Monday at 08:00 (in 7 days on a Monday). */
export function schedulePresets(now: Date): SchedulePreset[] {
  const toMonday = (8 - now.getDay()) % 7 || 7;
  return [
    { id: "tomorrowMorning", at: atLocal(now, 1, 8) },
    { id: "tomorrowAfternoon", at: atLocal(now, 1, 13) },
    { id: "mondayMorning", at: atLocal(now, toMonday, 8) },
  ];
}

/** The earliest value the date-time picker offers: the next full hour, as "YYYY-MM-DDTHH:00". */
export function nextFullHour(now: Date): string {
  const d = new Date(now.getFullYear(), now.getMonth(), now.getDate(), now.getHours() + 1, 0, 0, 0);
  return localInputValue(d);
}

export function localInputValue(d: Date): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

export function unixSeconds(d: Date): number {
  return Math.floor(d.getTime() / 1000);
}

/** A scheduled time for the user: short weekday, day, short month, hour and minute. */
export function scheduleLabel(d: Date, locale?: string): string {
  return new Intl.DateTimeFormat(locale, {
    weekday: "short",
    day: "numeric",
    month: "short",
    hour: "2-digit",
    minute: "2-digit",
  }).format(d);
}
