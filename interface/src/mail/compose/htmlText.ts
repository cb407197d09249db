// The plain-text form of a message body: the editor's HTML parsed into a document and walked,
// so that every block, line break, list item, quotation and link keeps its place in the text.

/** Elements that start and end a line of their own. */
const BLOCKS = new Set([
  "ADDRESS",
  "ARTICLE",
  "ASIDE",
  "CENTER",
  "DD",
  "DIV",
  "DL",
  "DT",
  "FIELDSET",
  "FIGCAPTION",
  "FIGURE",
  "FOOTER",
  "FORM",
  "H1",
  "H2",
  "H3",
  "H4",
  "H5",
  "H6",
  "HEADER",
  "MAIN",
  "NAV",
  "SECTION",
  "TABLE",
  "TBODY",
  "THEAD",
  "TFOOT",
  "TR",
  "CAPTION",
]);
/** Elements set apart from their neighbours by an empty line. */
const PARAGRAPHS = new Set(["P"]);
/** Elements whose content is never shown. */
const HIDDEN = new Set(["SCRIPT", "STYLE", "HEAD", "TITLE", "TEMPLATE", "NOSCRIPT"]);
const LINK_SCHEMES = /^(?:https?:|mailto:)/i;

/** Collects lines: text joins the open line, a break closes it, blocks close it on both sides. */
class Lines {
  readonly done: string[] = [];
  private open: string | null = null;
  private gap = false;

  /** Text of the open line; `keep` keeps its leading spaces (preformatted text). */
  text(value: string, keep = false): void {
    if (value === "") return;
    if (this.open === null) {
      const start = keep ? value : value.replace(/^ +/, "");
      if (start === "") return;
      this.beforeLine();
      this.open = start;
    } else {
      this.open += this.open.endsWith(" ") ? value.replace(/^ +/, "") : value;
    }
  }

  /** A `br`: ends the open line, or adds an empty one when no line is open. */
  lineBreak(): void {
    if (this.open === null) {
      this.beforeLine();
      this.done.push("");
    } else this.close();
  }

  /** Ends the open line, if any. */
  close(): void {
    if (this.open === null) return;
    this.done.push(this.open.trimEnd());
    this.open = null;
  }

  /** The next line that comes is set apart by an empty line. */
  paragraph(): void {
    this.close();
    this.gap = true;
  }

  /** Whole lines from elsewhere (a quotation, a list item). */
  lines(values: readonly string[]): void {
    this.close();
    if (values.length === 0) return;
    this.beforeLine();
    this.done.push(...values);
  }

  finish(): string[] {
    this.close();
    return this.done;
  }

  private beforeLine(): void {
    if (this.gap && this.done.length > 0 && this.done[this.done.length - 1] !== "")
      this.done.push("");
    this.gap = false;
  }
}

function trimBlankEdges(lines: string[]): string[] {
  let start = 0;
  let end = lines.length;
  while (start < end && lines[start].trim() === "") start++;
  while (end > start && lines[end - 1].trim() === "") end--;
  return lines.slice(start, end);
}

function linkTarget(element: Element): string | null {
  const href = element.getAttribute("href")?.trim() ?? "";
  return LINK_SCHEMES.test(href) ? href : null;
}

function walkChildren(node: Node, out: Lines, pre: boolean): void {
  for (const child of Array.from(node.childNodes)) walk(child, out, pre);
}

function render(node: Node, pre = false): string[] {
  const out = new Lines();
  walkChildren(node, out, pre);
  return trimBlankEdges(out.finish());
}

function listItems(list: Element): string[] {
  const ordered = list.tagName === "OL";
  const startAt = Number.parseInt(list.getAttribute("start") ?? "1", 10);
  let number = Number.isFinite(startAt) ? startAt : 1;
  const lines: string[] = [];
  for (const child of Array.from(list.children)) {
    if (child.tagName !== "LI") {
      lines.push(...render(child));
      continue;
    }
    const marker = ordered ? `${number++}. ` : "- ";
    const indent = " ".repeat(marker.length);
    const body = render(child);
    if (body.length === 0) body.push("");
    body.forEach((line, i) =>
      lines.push(i === 0 ? marker + line : line === "" ? "" : indent + line),
    );
  }
  return lines;
}

function walk(node: Node, out: Lines, pre: boolean): void {
  if (node.nodeType === Node.TEXT_NODE) {
    const value = node.nodeValue ?? "";
    if (pre) {
      value.split("\n").forEach((piece, i) => {
        if (i > 0) out.lineBreak();
        out.text(piece, true);
      });
    } else {
      out.text(value.replace(/[ \t\n\r\f]+/g, " ").replace(/\u00a0/g, " "));
    }
    return;
  }
  if (node.nodeType !== Node.ELEMENT_NODE) return;
  const element = node as Element;
  const tag = element.tagName;
  if (HIDDEN.has(tag)) return;

  const latex = element.getAttribute("data-kiv-latex");
  if (latex !== null) {
    if (tag === "SPAN") out.text(` ${latex} `);
    else out.lines([latex]);
    return;
  }

  switch (tag) {
    case "BR":
      out.lineBreak();
      return;
    case "HR":
      out.lines(["---"]);
      return;
    case "IMG": {
      const alt = element.getAttribute("alt")?.trim();
      if (alt) out.text(alt);
      return;
    }
    case "A": {
      const target = linkTarget(element);
      const inner = render(element).join(" ").trim();
      const bare = target?.replace(/^mailto:/i, "");
      if (target === null || inner === target || inner === bare) out.text(inner || (bare ?? ""));
      else if (inner === "") out.text(bare ?? "");
      else out.text(`${inner} <${bare}>`);
      return;
    }
    case "PRE": {
      const lang = element.getAttribute("data-kiv-lang");
      const body = render(element, true);
      if (lang === null) out.lines(body);
      else out.lines([`\`\`\`${lang}`, ...body, "```"]);
      return;
    }
    case "BLOCKQUOTE":
      out.lines(render(element).map((line) => (line === "" ? ">" : `> ${line}`)));
      return;
    case "UL":
    case "OL":
      out.lines(listItems(element));
      return;
    case "LI":
      // A list item outside a list.
      out.lines(render(element).map((line, i) => (i === 0 ? `- ${line}` : `  ${line}`)));
      return;
    case "TD":
    case "TH":
      if (element.previousElementSibling) out.text("  ");
      walkChildren(element, out, pre);
      return;
  }

  if (PARAGRAPHS.has(tag)) {
    out.paragraph();
    walkChildren(element, out, pre);
    out.paragraph();
    return;
  }
  if (BLOCKS.has(tag)) {
    out.close();
    walkChildren(element, out, pre);
    out.close();
    return;
  }
  walkChildren(element, out, pre);
}

/**
 * The body HTML as plain text: blocks and `br` as line breaks, paragraphs set apart by an empty
 * line, list items with "- " or their number, quotations with "> ", links as "text <address>",
 * code blocks fenced with their language and equations as their source.
 */
export function htmlToText(html: string): string {
  const doc = new DOMParser().parseFromString(`<!doctype html><body>${html}`, "text/html");
  const lines = render(doc.body);
  return lines
    .map((line) => line.trimEnd())
    .join("\n")
    .replace(/\n{3,}/g, "\n\n");
}
