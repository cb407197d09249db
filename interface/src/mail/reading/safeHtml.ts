// Received HTML made harmless: sanitised with DOMPurify, cut off from the network, and wrapped in
// the document that the sandboxed message frame shows. Received mail is hostile: it may carry
// scripts, event handlers, forms, frames, tracking images in every form, style sheets that fetch,
// refresh tags and <base> tricks. Nothing of that survives; what remains cannot fetch anything
// (the frame's content policy says so too) and its links open outside, never in the frame.
import createPurifier, { type Config } from "dompurify";

export interface SanitizeOptions {
  /** Load remote images (the reader chose "Show images"): https image addresses stay. */
  remoteImages?: boolean;
}

export interface SanitizedHtml {
  html: string;
  /** How many remote images (or image styles) were taken out. */
  blockedImages: number;
}

/** Tags whose element goes (their text content stays where that is text). */
const FORBID_TAGS = [
  "form",
  "input",
  "button",
  "select",
  "textarea",
  "option",
  "optgroup",
  "datalist",
  "output",
  "iframe",
  "frame",
  "frameset",
  "object",
  "embed",
  "applet",
  "base",
  "meta",
  "link",
  "portal",
  "video",
  "audio",
  "source",
  "track",
  "dialog",
  "noscript",
];

const FORBID_ATTR = [
  "ping",
  "action",
  "formaction",
  "srcdoc",
  "autofocus",
  "integrity",
  "crossorigin",
  "http-equiv",
  "usemap",
];

/** Attributes that make the browser fetch an image. */
const IMAGE_ATTRS = ["src", "background", "poster", "lowsrc", "dynsrc"];
const OUTSIDE_LINK = /^(https?:|mailto:)/i;
const WEB_ADDRESS = /^https:\/\//i;
const INLINE_ADDRESS = /^(data:|cid:)/i;

let purifier: ReturnType<typeof createPurifier> | null = null;
/** The options and counts of the sanitising run in progress (runs are synchronous). */
let run: { remoteImages: boolean; blocked: number } = { remoteImages: false, blocked: 0 };

function keepsImage(url: string): boolean {
  const address = url.trim();
  if (INLINE_ADDRESS.test(address)) return true;
  // Anything else fetches: absolute, protocol-relative and relative addresses alike (a relative
  // one would resolve against the app's own address).
  return run.remoteImages && WEB_ADDRESS.test(address);
}

/** CSS escapes spelled out, so that no escaped `url(` or `@import` hides from the checks below. */
function unescapeCss(css: string): string {
  return css
    .replace(/\\([0-9a-fA-F]{1,6})[ \t\n\f\r]?/g, (_, hex: string) => {
      const code = parseInt(hex, 16);
      return code > 0 && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff)
        ? String.fromCodePoint(code)
        : "\uFFFD";
    })
    .replace(/\\([^\n\r\f])/g, "$1");
}

/** A style sheet or style attribute without imports and without addresses that fetch. */
export function cleanCss(css: string): string {
  return (
    unescapeCss(css)
      .replace(/\/\*[\s\S]*?\*\//g, " ")
      .replace(/@import[^;]*;?/gi, "")
      // image-set() fetches plain strings too: the whole call goes (an unbalanced one is spoilt).
      .replace(/(?:-webkit-)?image-set\s*\((?:[^()]|\([^()]*\))*\)/gi, () => {
        run.blocked++;
        return "none";
      })
      .replace(/(?:-webkit-)?image-set\s*\(/gi, "invalid(")
      .replace(
        /url\s*\(\s*(?:"([^"]*)"|'([^']*)'|([^)]*?))\s*\)/gi,
        (whole, a?: string, b?: string, c?: string) => {
          if (keepsImage(a ?? b ?? c ?? "")) return whole;
          run.blocked++;
          return "none";
        },
      )
  );
}

function sanitizeElement(node: Node): void {
  if (!(node instanceof Element) || node.nodeName.toLowerCase() !== "style") return;
  const css = cleanCss(node.textContent ?? "");
  // Markup inside a style sheet could end the element when the result is parsed again.
  node.textContent = /<\/?[a-z!]/i.test(css) ? "" : css;
}

function sanitizeAttributes(node: Element): void {
  const tag = node.nodeName.toLowerCase();
  if (tag === "a" || tag === "area") {
    const href = node.getAttribute("href");
    if (href !== null && !OUTSIDE_LINK.test(href.trim())) node.removeAttribute("href");
    // A link never navigates the frame: it opens a new top-level window without opener.
    node.setAttribute("target", "_blank");
    node.setAttribute("rel", "noopener noreferrer");
  } else {
    node.removeAttribute("target");
    if (node.hasAttribute("href")) node.removeAttribute("href");
  }
  for (const name of IMAGE_ATTRS) {
    const value = node.getAttribute(name);
    if (value === null || keepsImage(value)) continue;
    node.removeAttribute(name);
    run.blocked++;
  }
  const srcset = node.getAttribute("srcset");
  if (srcset !== null) {
    const candidates = srcset.split(",").map((c) => c.trim());
    if (!candidates.every((c) => keepsImage(c.split(/\s+/)[0] ?? ""))) {
      node.removeAttribute("srcset");
      run.blocked++;
    }
  }
  const style = node.getAttribute("style");
  if (style !== null) node.setAttribute("style", cleanCss(style));
}

function getPurifier() {
  if (purifier) return purifier;
  purifier = createPurifier(window);
  purifier.addHook("uponSanitizeElement", sanitizeElement);
  purifier.addHook("afterSanitizeAttributes", sanitizeAttributes);
  return purifier;
}

const PURIFY_CONFIG = {
  USE_PROFILES: { html: true },
  FORBID_TAGS,
  FORBID_ATTR,
  ADD_ATTR: ["target"],
  ALLOW_DATA_ATTR: false,
  RETURN_TRUSTED_TYPE: false,
} satisfies Config;

/** Sanitises received HTML for the message frame or the print view. */
export function sanitizeMailHtml(html: string, options: SanitizeOptions = {}): SanitizedHtml {
  run = { remoteImages: options.remoteImages === true, blocked: 0 };
  const clean = getPurifier().sanitize(html, {
    ...PURIFY_CONFIG,
    FORCE_BODY: true,
    WHOLE_DOCUMENT: false,
  });
  return { html: String(clean), blockedImages: run.blocked };
}

/** How long one slice of sanitising may hold the main thread before it lets the page go on. */
export const SANITIZE_SLICE_MS = 8;
/** Characters of markup parsed at a time. */
const PARSE_PIECE = 16_384;
/** Nodes sanitised in one DOMPurify call. */
const BATCH_NODES = 100;
/** An element holding more nodes than this is sanitised child by child rather than at once. */
const SPLIT_NODES = 300;
const HTML_NAMESPACE = "http://www.w3.org/1999/xhtml";

/** Lets the page paint and handle input before the next slice. */
export const nextTask = (): Promise<void> => new Promise((done) => setTimeout(done, 0));

function weightOf(node: Node): number {
  return node instanceof Element ? node.getElementsByTagName("*").length + 1 : 1;
}

/** Parses markup into an inert document; gives null when `breathe` says to stop. */
export type Parse = (html: string, breathe: () => Promise<boolean>) => Promise<Document | null>;

/**
 * The browser's own parser fed a piece at a time, between which the page goes on, into a
 * document of no window: it runs no script and fetches nothing. Chromium builds the same tree
 * as from the whole text at once.
 */
export const parseInPieces: Parse = async (html, breathe) => {
  const doc = document.implementation.createHTMLDocument("");
  doc.open();
  for (let at = 0; at < html.length; at += PARSE_PIECE) {
    doc.write(html.slice(at, at + PARSE_PIECE));
    if (!(await breathe())) {
      doc.close();
      return null;
    }
  }
  doc.close();
  return doc;
};

/** The whole text in one go (for DOMs whose document.write cannot take pieces). */
export const parseWhole: Parse = async (html) => new DOMParser().parseFromString(html, "text/html");

/**
 * The same result as `sanitizeMailHtml`, made in slices of a few milliseconds so that a very
 * large message never freezes the page. The markup is parsed by the browser's own parser, piece
 * by piece (the parser the frame will use, so nothing can read differently there), then DOMPurify cleans it
 * in place a batch of sibling nodes at a time; an allowed element too big for one batch has its
 * own tag and attributes cleaned first and then its children, batch by batch. Gives null when
 * `cancelled` turns true between two slices.
 */
export async function sanitizeMailHtmlInSlices(
  html: string,
  options: SanitizeOptions = {},
  cancelled: () => boolean = () => false,
  pause: () => Promise<void> = nextTask,
  sliceMs = SANITIZE_SLICE_MS,
  parse: Parse = parseInPieces,
): Promise<SanitizedHtml | null> {
  const state = { remoteImages: options.remoteImages === true, blocked: 0 };
  const purifier = getPurifier();
  let sliceStart = performance.now();
  const breathe = async () => {
    if (performance.now() - sliceStart < sliceMs) return true;
    await pause();
    sliceStart = performance.now();
    return !cancelled();
  };
  // As DOMPurify does for FORCE_BODY, a leading element keeps leading comments and style
  // sheets in the body.
  const doc = await parse(`<remove></remove>${html}`, breathe);
  if (!doc) return null;
  doc.body.firstChild?.remove();
  const cleanInPlace = (root: Element) => {
    run = state;
    purifier.sanitize(root, { ...PURIFY_CONFIG, IN_PLACE: true });
  };
  /** Cleans `nodes` (siblings) inside a neutral wrapper, then puts what is left back in place. */
  const cleanBatch = (nodes: Node[]) => {
    if (nodes.length === 0) return;
    const wrapper = doc.createElement("div");
    nodes[0].parentNode?.insertBefore(wrapper, nodes[0]);
    wrapper.append(...nodes);
    cleanInPlace(wrapper);
    wrapper.replaceWith(...wrapper.childNodes);
  };
  /** Cleans the element's own tag and attributes; false when the tag itself is not allowed. */
  const cleanShell = (element: Element) => {
    const wrapper = doc.createElement("div");
    wrapper.append(element.cloneNode(false));
    cleanInPlace(wrapper);
    const shell = wrapper.firstChild;
    if (wrapper.childNodes.length !== 1 || !(shell instanceof Element)) return false;
    if (shell.nodeName !== element.nodeName) return false;
    for (const name of element.getAttributeNames()) element.removeAttribute(name);
    for (const attr of shell.attributes) element.setAttribute(attr.name, attr.value);
    return true;
  };
  const cleanChildren = async (parent: Node): Promise<boolean> => {
    let batch: Node[] = [];
    let weight = 0;
    for (const child of [...parent.childNodes]) {
      const own = weightOf(child);
      const splittable =
        own > SPLIT_NODES &&
        child instanceof Element &&
        child.namespaceURI === HTML_NAMESPACE &&
        child.nodeName !== "TEMPLATE";
      if (splittable || weight + own > BATCH_NODES) {
        cleanBatch(batch);
        batch = [];
        weight = 0;
        if (!(await breathe())) return false;
      }
      if (splittable && cleanShell(child)) {
        if (!(await cleanChildren(child))) return false;
        continue;
      }
      batch.push(child);
      weight += own;
    }
    cleanBatch(batch);
    return breathe();
  };
  if (!(await cleanChildren(doc.body))) return null;
  return { html: doc.body.innerHTML, blockedImages: state.blocked };
}

/**
 * The content policy of a message document: nothing from the network unless images are shown,
 * and no script (script-src falls back to default-src 'none').
 */
export function messageFramePolicy(remoteImages = false): string {
  const images = remoteImages ? "data: https:" : "data:";
  return [
    "default-src 'none'",
    `img-src ${images}`,
    "style-src 'unsafe-inline'",
    "font-src data:",
    "media-src data:",
    "form-action 'none'",
    "base-uri 'none'",
  ].join("; ");
}

const FRAME_STYLE =
  "html{background:#fff}" +
  'body{font-family:Inter,system-ui,-apple-system,"Segoe UI",Roboto,sans-serif;color:#211d18;' +
  "margin:0;padding:16px;line-height:1.6;overflow-wrap:break-word}" +
  "img{max-width:100%;height:auto}";

/**
 * The whole document of a message frame around already sanitised HTML: UTF-8, the content
 * policy, no referrer and links aimed at a new window. It holds no script: the frame runs none.
 */
export function messageFrameDocument(cleanHtml: string, remoteImages = false): string {
  return (
    '<!DOCTYPE html><html><head><meta charset="utf-8">' +
    `<meta http-equiv="Content-Security-Policy" content="${messageFramePolicy(remoteImages)}">` +
    '<meta name="referrer" content="no-referrer"><base target="_blank">' +
    `<style>${FRAME_STYLE}</style></head><body>${cleanHtml}</body></html>`
  );
}

const MEDIA_TYPE = /^[a-z0-9][a-z0-9!#$&^_.+-]*\/[a-z0-9][a-z0-9!#$&^_.+-]*$/i;

/** A `data:` address for downloaded bytes; an odd content type becomes a neutral one. */
export async function dataUrlOf(blob: Blob): Promise<string> {
  const type = MEDIA_TYPE.test(blob.type.split(";")[0].trim())
    ? blob.type.split(";")[0].trim()
    : "application/octet-stream";
  const bytes = new Uint8Array(
    await new Promise<ArrayBuffer>((done, fail) => {
      const reader = new FileReader();
      reader.onload = () => done(reader.result as ArrayBuffer);
      reader.onerror = () => fail(reader.error);
      reader.readAsArrayBuffer(blob);
    }),
  );
  let binary = "";
  const CHUNK = 0x8000;
  for (let i = 0; i < bytes.length; i += CHUNK)
    binary += String.fromCharCode(...bytes.subarray(i, i + CHUNK));
  return `data:${type};base64,${btoa(binary)}`;
}

/**
 * Every "cid:" reference replaced by the data address of the part with that content id (keys
 * lower-cased); references without an entry stay.
 */
export function replaceCids(html: string, images: ReadonlyMap<string, string>): string {
  if (images.size === 0) return html;
  return html.replace(
    /cid:([^"'\s)>]+)/gi,
    (whole, id: string) => images.get(id.toLowerCase()) ?? whole,
  );
}
