// The plain editor shows stored HTML (a signature, the organisation footer) as text and stores
// text as HTML. Reading goes through an inert parsed document: nothing in it runs or loads.

const BLOCKS = new Set(["P", "DIV", "LI", "TR", "H1", "H2", "H3", "H4", "H5", "H6", "BLOCKQUOTE"]);

/** The text a reader sees in the HTML, with line breaks for <br> and block ends. */
export function htmlToPlain(html: string): string {
  if (!html) return "";
  const doc = new DOMParser().parseFromString(html, "text/html");
  let out = "";
  const walk = (node: Node) => {
    if (node.nodeType === Node.TEXT_NODE) {
      out += node.textContent ?? "";
      return;
    }
    if (node.nodeName === "BR") {
      out += "\n";
      return;
    }
    if (node.nodeName === "SCRIPT" || node.nodeName === "STYLE") return;
    node.childNodes.forEach(walk);
    if (BLOCKS.has(node.nodeName) && !out.endsWith("\n")) out += "\n";
  };
  walk(doc.body);
  return out.replace(/\n+$/, "");
}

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
