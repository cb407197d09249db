// A signature or footer stored as plain text (typed before the rich editor, or set through the
// API) becomes HTML that shows it as written, line breaks included.

const ESCAPES: Record<string, string> = {
  "&": "&amp;",
  "<": "&lt;",
  ">": "&gt;",
  '"': "&quot;",
  "'": "&#39;",
};

/** The text as HTML: every character shown as typed, lines kept. */
export function plainToHtml(text: string): string {
  if (!text.trim()) return "";
  return text
    .split(/\r\n|\r|\n/)
    .map((line) => line.replace(/[&<>"']/g, (c) => ESCAPES[c]))
    .join("<br>");
}

/** Stored signature or footer as the editor's HTML: markup as it is, plain text with its lines. */
export function editableHtml(stored: string): string {
  return /<[a-z!/]/i.test(stored) ? stored : plainToHtml(stored);
}

/** The HTML to store: an editor left with nothing to see (an empty line, say) stores nothing. */
export function storedHtml(html: string): string {
  if (/<(img|hr)\b/i.test(html)) return html;
  const text = new DOMParser().parseFromString(html, "text/html").body.textContent ?? "";
  return text.trim() === "" ? "" : html;
}

/** The most a signature or the organisation footer may take, images included (as the server). */
export const MAX_STORED_HTML_BYTES = 64 * 1024;

/** Whether the server would refuse this signature or footer as too large. */
export function tooLargeToStore(html: string): boolean {
  return new TextEncoder().encode(html).length > MAX_STORED_HTML_BYTES;
}
