// Finding where the earlier correspondence starts in a reply, so that it can be folded away.

/** A body cut in two: what the sender wrote, and the quoted mail below it (none: nothing folded). */
export interface QuoteSplit {
  main: string;
  quoted: string | null;
}

/** Lines that introduce quoted mail, in English and French. */
const TEXT_QUOTE_HEADERS: readonly RegExp[] = [
  /^On .+ wrote:\s*$/m,
  /^Le .+ a écrit\s?:\s*$/m,
  /^-{2,}\s*Original Message\s*-{2,}\s*$/im,
  /^-{2,}\s*Message d'origine\s*-{2,}\s*$/im,
  /^_{5,}\s*$/m,
  /^From: .+$/m,
  /^De\s?: .+$/m,
];

/** Openings of quoted mail in HTML written by the common mail programs. */
const HTML_QUOTE_STARTS: readonly RegExp[] = [
  /<blockquote\b/i,
  /<div[^>]+class="[^"]*gmail_quote[^"]*"/i,
  /<div[^>]+class="[^"]*moz-cite-prefix[^"]*"/i,
  /<div[^>]+id="[^"]*(?:appendonsend|divRplyFwdMsg)[^"]*"/i,
];

const isQuoteLine = (line: string) => /^\s*>/.test(line);

/** Offsets of the start of each line of `text` split at line feeds. */
function lineStarts(lines: readonly string[]): number[] {
  const starts: number[] = [];
  let at = 0;
  for (const line of lines) {
    starts.push(at);
    at += line.length + 1;
  }
  return starts;
}

/**
 * Splits a plain-text body before its quoted part. A reply written between quoted lines keeps
 * those lines in view: only the quotes after the last line of the sender's own text fold away.
 */
export function splitQuotedText(text: string): QuoteSplit {
  const lines = text.split("\n");
  const starts = lineStarts(lines);
  const firstQuote = lines.findIndex(isQuoteLine);
  let lastOwn = -1;
  lines.forEach((line, i) => {
    if (line.trim() !== "" && !isQuoteLine(line)) lastOwn = i;
  });
  // Text of the sender after quoted lines: an answer written between the quotes.
  const interleaved = firstQuote >= 0 && lastOwn > firstQuote;
  const ownEnds = interleaved ? starts[lastOwn] + lines[lastOwn].length : 0;

  let position = -1;
  for (const pattern of TEXT_QUOTE_HEADERS) {
    const found = pattern.exec(text);
    if (!found) continue;
    if (interleaved && found.index < ownEnds) continue;
    if (position < 0 || found.index < position) position = found.index;
  }
  const quoteLine = interleaved
    ? lines.findIndex((line, i) => i > lastOwn && isQuoteLine(line))
    : firstQuote;
  if (quoteLine >= 0 && (position < 0 || starts[quoteLine] < position))
    position = starts[quoteLine];

  if (position <= 0) return { main: text, quoted: null };
  const main = text.slice(0, position).trimEnd();
  const quoted = text.slice(position).trimStart();
  if (quoted === "") return { main: text, quoted: null };
  return { main, quoted };
}

/** Splits an HTML body before its first quoted block; neither side is trimmed. */
export function splitQuotedHtml(html: string): QuoteSplit {
  let position = -1;
  for (const pattern of HTML_QUOTE_STARTS) {
    const found = pattern.exec(html);
    if (found && (position < 0 || found.index < position)) position = found.index;
  }
  if (position <= 0) return { main: html, quoted: null };
  return { main: html.slice(0, position), quoted: html.slice(position) };
}
