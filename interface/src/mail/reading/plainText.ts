// The bodies of a received message as the card shows them, and plain text of a message and of
// a conversation for the AI features.
import { htmlBodyOf, textBodyOf, type FullEmail } from "../../api/messages";

/** The body a card shows: plain text when there is any, else HTML, else nothing. */
export type ShownBody =
  | { kind: "text"; text: string; truncated: boolean }
  | { kind: "html"; html: string; truncated: boolean }
  | { kind: "none" };

function truncated(message: FullEmail, parts: FullEmail["textBody"] | undefined): boolean {
  const values = message.bodyValues as Record<string, { isTruncated?: boolean }> | undefined;
  return (parts ?? []).some(
    (part) => part.partId != null && values?.[part.partId]?.isTruncated === true,
  );
}

export function shownBody(message: FullEmail): ShownBody {
  const text = textBodyOf(message);
  if (text !== undefined)
    return { kind: "text", text, truncated: truncated(message, message.textBody) };
  const html = htmlBodyOf(message);
  if (html !== undefined)
    return { kind: "html", html, truncated: truncated(message, message.htmlBody) };
  return { kind: "none" };
}

/** HTML reduced to its words: no scripts, styles or tags, white space collapsed. */
export function htmlToPlain(html: string): string {
  return html
    .replace(/<script\b[\s\S]*?<\/script\s*>/gi, " ")
    .replace(/<style\b[\s\S]*?<\/style\s*>/gi, " ")
    .replace(/<[^>]*>/g, " ")
    .replace(/&nbsp;/gi, " ")
    .replace(/\s+/g, " ")
    .trim();
}

export function messagePlainText(message: FullEmail): string {
  const text = textBodyOf(message);
  if (text !== undefined) return text;
  const html = htmlBodyOf(message);
  if (html !== undefined) return htmlToPlain(html);
  return message.preview ?? "";
}

export function threadPlainText(messages: readonly FullEmail[]): string {
  return messages
    .map((message) => {
      const first = message.from?.[0];
      const who = first ? (first.name ?? first.email) : "Unknown";
      return `${who}:\n${messagePlainText(message)}`;
    })
    .join("\n\n---\n\n")
    .trim();
}
