// The print view, the raw message view and the .eml download of the newest message. None of
// them puts live markup from the message into a document of the app's origin: the raw view is
// text set as text, and the print view is a sandboxed frame of opaque origin holding only
// escaped text and sanitised HTML, under a content policy that fetches nothing and runs only
// the frame's own print script.
import type { FullEmail } from "../../api/messages";
import { senderLabel } from "../../kit/senderLabel";
import { subjectLabel } from "../../kit/subjectLabel";
import { rawFileName } from "./files";
import { PRINT_SCRIPT, scriptElement, scriptNonce } from "./isolatedDocument";
import { shownBody } from "./plainText";
import { sanitizeMailHtml } from "./safeHtml";
import { saveFile } from "./saveFile";

export type Download = (blobId: string, name: string) => Promise<Blob>;

export const RAW_STYLE =
  "white-space:pre-wrap;word-break:break-word;font-family:ui-monospace,Menlo,Consolas,monospace;" +
  "font-size:12px;line-height:1.5;padding:20px;margin:0";

export const PRINT_POLICY =
  "default-src 'none'; img-src data:; style-src 'unsafe-inline'; form-action 'none'; base-uri 'none'";

/** The print frame's sandbox: its own script and the print dialog, nothing of the app's origin. */
export const PRINT_SANDBOX = "allow-scripts allow-modals";

export const PRINT_FRAME_CLASS = "mail-print-frame";

export function escapeHtml(text: string): string {
  return text
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;");
}

/** The raw message as text. */
export async function rawText(latest: FullEmail, download: Download): Promise<string> {
  return (await download(latest.blobId, rawFileName(latest))).text();
}

/** Opens a blank window of our own that the message cannot reach back from. */
function blankWindow(): Window | null {
  try {
    return window.open("", "_blank");
  } catch {
    return null;
  }
}

/**
 * The raw message in a new window as one preformatted block of text. Where no window can be
 * opened (the desktop window opens none), `fallback` shows the text in the page instead.
 */
export async function showOriginal(
  latest: FullEmail,
  download: Download,
  title: string,
  fallback: (text: string) => void,
): Promise<void> {
  let text: string;
  try {
    text = await rawText(latest, download);
  } catch {
    return;
  }
  const popup = blankWindow();
  if (!popup) {
    fallback(text);
    return;
  }
  const doc = popup.document;
  doc.title = title;
  const pre = doc.createElement("pre");
  pre.setAttribute("style", RAW_STYLE);
  pre.textContent = text;
  doc.body.replaceChildren(pre);
  popup.opener = null;
}

export async function downloadEml(latest: FullEmail, download: Download): Promise<void> {
  try {
    saveFile(await download(latest.blobId, rawFileName(latest)), rawFileName(latest));
  } catch {
    // Nothing to say: the menu stays as it was.
  }
}

/** The print document of a conversation, oldest message first; `nonce` marks its print script. */
export function printDocument(
  messages: readonly FullEmail[],
  locale: string | undefined,
  nonce: string = scriptNonce(),
): string {
  const latest = messages[messages.length - 1];
  const title = escapeHtml(latest ? subjectLabel(latest) : "");
  const sections = messages.map((message) => {
    const when = new Date(message.receivedAt).toLocaleString(locale);
    const body = shownBody(message);
    const content =
      body.kind === "text"
        ? `<pre style="white-space:pre-wrap;font-family:inherit;margin:0">${escapeHtml(body.text)}</pre>`
        : body.kind === "html"
          ? `<div>${sanitizeMailHtml(body.html).html}</div>`
          : `<p>${escapeHtml(message.preview ?? "")}</p>`;
    return (
      '<section style="margin:0 0 24px;padding-bottom:16px;border-bottom:1px solid #ddd">' +
      `<div style="color:#555;font-size:13px;margin-bottom:8px"><b>${escapeHtml(senderLabel(message))}</b> · ${escapeHtml(when)}</div>` +
      `${content}</section>`
    );
  });
  return (
    '<!DOCTYPE html><html><head><meta charset="utf-8">' +
    `<meta http-equiv="Content-Security-Policy" content="${PRINT_POLICY}; script-src 'nonce-${nonce}'">` +
    '<meta name="referrer" content="no-referrer">' +
    `<title>${title}</title>` +
    "<style>body{font-family:Inter,system-ui,sans-serif;color:#111;padding:32px;max-width:720px;margin:auto}h1{font-size:20px;font-weight:600}" +
    "@media print{body{padding:0;max-width:none}section{break-inside:auto}img{max-width:100%}}</style>" +
    `${scriptElement(PRINT_SCRIPT, nonce)}</head><body><h1>${title}</h1>${sections.join("")}</body></html>`
  );
}

/**
 * Prints the conversation from a hidden sandboxed frame of opaque origin: the frame's own
 * script opens the print dialog once the document has loaded. The frame stays, out of sight,
 * until the next print replaces it.
 */
export function printConversation(messages: readonly FullEmail[], locale?: string): void {
  document.querySelector(`iframe.${PRINT_FRAME_CLASS}`)?.remove();
  const frame = document.createElement("iframe");
  frame.className = PRINT_FRAME_CLASS;
  frame.setAttribute("sandbox", PRINT_SANDBOX);
  frame.setAttribute("referrerpolicy", "no-referrer");
  frame.setAttribute("aria-hidden", "true");
  frame.tabIndex = -1;
  frame.srcdoc = printDocument(messages, locale);
  document.body.append(frame);
}
