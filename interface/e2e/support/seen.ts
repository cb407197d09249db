// What a person sees, checked in the page: axe-core's rules for contrast, landmarks, names of
// controls and dialogs; visible text that is not French in the French interface; elements that
// stick out of their pane. Each check gives a list of findings, empty when the screen is right.
import { AxeBuilder } from "@axe-core/playwright";
import type { Page } from "playwright-core";
import { en } from "../../src/i18n/en";
import { fr } from "../../src/i18n/fr";
import { LANGUAGES } from "../../src/i18n/locale-store";

/** The axe-core rules the screens must pass. */
const AXE_RULES = [
  // contrast
  "color-contrast",
  // landmarks
  "landmark-banner-is-top-level",
  "landmark-complementary-is-top-level",
  "landmark-contentinfo-is-top-level",
  "landmark-main-is-top-level",
  "landmark-no-duplicate-banner",
  "landmark-no-duplicate-contentinfo",
  "landmark-no-duplicate-main",
  "landmark-one-main",
  "landmark-unique",
  // names of controls
  "button-name",
  "link-name",
  "input-button-name",
  "label",
  "select-name",
  "aria-input-field-name",
  "aria-toggle-field-name",
  "aria-command-name",
  "aria-progressbar-name",
  "aria-meter-name",
  "aria-tooltip-name",
  "image-alt",
  "svg-img-alt",
  "frame-title",
  // dialogs and roles
  "aria-dialog-name",
  "aria-roles",
  "aria-allowed-role",
  "aria-required-children",
  "aria-required-parent",
  "aria-valid-attr",
  "aria-valid-attr-value",
  "aria-prohibited-attr",
  "aria-hidden-focus",
  "nested-interactive",
  "html-has-lang",
  "html-lang-valid",
];

/**
 * The palette's two colour pairs below 4.5:1 that are its design: white text on the accent fill
 * (3.1:1) and accent-600 links on white (3.9:1). Only these exact pairs are left out.
 */
const DESIGNED_PAIRS = new Set(["#ffffff on #e76f51", "#d65b3e on #ffffff"]);

interface ContrastData {
  fgColor?: string;
  bgColor?: string;
}

/** The axe-core violations on the page as it is now, one line each ("rule: target (detail)"). */
export async function axeFindings(page: Page, screen: string): Promise<string[]> {
  const results = await new AxeBuilder({ page }).withRules(AXE_RULES).analyze();
  const findings: string[] = [];
  for (const violation of results.violations) {
    for (const node of violation.nodes) {
      if (violation.id === "color-contrast") {
        const data = (node.any[0]?.data ?? {}) as ContrastData;
        const pair = `${data.fgColor?.toLowerCase()} on ${data.bgColor?.toLowerCase()}`;
        if (DESIGNED_PAIRS.has(pair)) continue;
      }
      findings.push(
        `${screen}: ${violation.id}: ${node.target.join(" ")}: ${node.failureSummary?.replace(/\s+/g, " ")}`,
      );
    }
  }
  return findings;
}

type Entry = string | ((...args: never[]) => string);

/** Patterns that match each French entry: the text itself, or a function's output with any values. */
function frenchMatchers(): { exact: Set<string>; patterns: RegExp[] } {
  const exact = new Set<string>();
  const patterns: RegExp[] = [];
  const escape = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
  for (const value of Object.values(fr) as Entry[]) {
    if (typeof value === "string") {
      exact.add(normalise(value));
      // a text that ends in an ellipsis or a colon may be shown with it or without it
      exact.add(normalise(value).replace(/\s*[…:]$/u, ""));
      continue;
    }
    const call = value as (...args: unknown[]) => string;
    const tries: unknown[][] = [
      Array.from({ length: call.length }, (_, i) => `⟦${i}⟧`),
      Array.from({ length: call.length }, () => 1),
      Array.from({ length: call.length }, () => 7),
    ];
    for (const args of tries) {
      let text: string;
      try {
        text = normalise(String(call(...args)));
      } catch {
        continue;
      }
      const source = escape(text)
        .replace(/⟦\d+⟧/gu, "(.+)")
        .replace(/\b[17]\b/g, "[\\d\\s\u202f.,]+");
      patterns.push(new RegExp(`^${source}$`, "su"));
    }
  }
  return { exact, patterns };
}

const normalise = (text: string) => text.replace(/[\s\u00a0\u202f]+/g, " ").trim();

/** The words of French dates and times (months and weekdays, long and short). */
function dateWords(): Set<string> {
  const words = new Set<string>();
  const add = (text: string) =>
    text
      .toLowerCase()
      .split(/[^\p{L}]+/u)
      .filter(Boolean)
      .forEach((w) => words.add(w));
  for (let index = 0; index < 12; index++) {
    const month = new Date(Date.UTC(2026, index, 10, 12));
    const weekday = new Date(Date.UTC(2026, 0, 5 + (index % 7), 12));
    for (const style of ["long", "short", "narrow"] as const) {
      add(new Intl.DateTimeFormat("fr-FR", { month: style }).format(month));
      add(new Intl.DateTimeFormat("fr-FR", { weekday: style }).format(weekday));
    }
    add(new Intl.DateTimeFormat("fr-FR", { dateStyle: "full", timeStyle: "short" }).format(month));
  }
  ["h", "min", "à", "au", "du", "de", "ko", "mo", "go", "o"].forEach((w) => words.add(w));
  return words;
}

/** A text the page shows, with where it was found. */
export interface ShownText {
  text: string;
  where: string;
}

/**
 * Every text a person meets on the page: the visible text nodes and the accessible names,
 * placeholders and tooltips of visible elements (received messages' own frames left out).
 */
export async function shownTexts(page: Page): Promise<ShownText[]> {
  return page.evaluate(() => {
    const found: { text: string; where: string }[] = [];
    const describe = (el: Element) => {
      const id = el.id ? `#${el.id}` : "";
      const cls =
        typeof el.className === "string" && el.className ? `.${el.className.split(/\s+/)[0]}` : "";
      return `${el.tagName.toLowerCase()}${id}${cls}`;
    };
    const visible = (el: Element) => {
      const box = el.getBoundingClientRect();
      if (box.width === 0 && box.height === 0) return false;
      const style = getComputedStyle(el);
      return style.visibility !== "hidden" && style.display !== "none" && Number(style.opacity) > 0;
    };
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const parent = node.parentElement;
      if (!parent || !node.textContent?.trim()) continue;
      // decorations hidden from assistive technology, such as an avatar's initials
      if (parent.closest("[aria-hidden='true']")) continue;
      if (parent.closest("script, style, noscript, template")) continue;
      if (parent.closest("option") && !parent.closest("option")!.selected) continue;
      if (!parent.closest("option") && !visible(parent)) continue;
      found.push({ text: node.textContent, where: describe(parent) });
    }
    for (const el of document.body.querySelectorAll(
      "[aria-label], [placeholder], [title], [alt], [aria-description]",
    )) {
      if (!visible(el) && !el.closest("[role='dialog']")) continue;
      for (const name of ["aria-label", "placeholder", "title", "alt", "aria-description"]) {
        const value = el.getAttribute(name);
        if (value?.trim()) found.push({ text: value, where: `${describe(el)}[${name}]` });
      }
    }
    for (const el of document.body.querySelectorAll("input[type='submit'], input[type='button']")) {
      const value = (el as HTMLInputElement).value;
      if (value.trim() && visible(el)) found.push({ text: value, where: describe(el) });
    }
    return found;
  });
}

/**
 * The texts on the page that are not French: neither an entry of the French dictionary (with
 * any values in its patterns), nor data the test put there (`data`, whose parts may be shown
 * cut), nor numbers, dates, times or sizes.
 */
export function notFrench(texts: ShownText[], data: readonly string[]): string[] {
  const { exact, patterns } = frenchMatchers();
  const words = dateWords();
  // the names of the languages are written in their own language in both interfaces
  const known = [...data, ...LANGUAGES.map((l) => l.name)].map(normalise).filter(Boolean);
  const english = new Set(
    (Object.values(en) as Entry[]).filter((v): v is string => typeof v === "string").map(normalise),
  );
  const isData = (text: string) =>
    known.some(
      (d) =>
        d === text ||
        d.includes(text.replace(/…$/u, "")) ||
        (text.includes(d) && text.replace(d, "").replace(/[\s<>()"«»,;:—–-]+/gu, "") === ""),
    );
  const isDateOrNumber = (text: string) =>
    // a byte size keeps its units in every language
    /^[\d\s.,\u202f]+ (B|KB|MB|GB|TB)$/u.test(text) ||
    // an address or a host name
    /^[^\s@]+@[^\s@]+$|^[a-z0-9-]+(\.[a-z0-9-]+)+$/iu.test(text) ||
    text
      .toLowerCase()
      .split(/[^\p{L}]+/u)
      .filter(Boolean)
      .every((word) => words.has(word));
  const isFrench = (text: string) => exact.has(text) || patterns.some((p) => p.test(text));
  const out: string[] = [];
  for (const { text: raw, where } of texts) {
    const text = normalise(raw);
    if (!text || !/\p{L}/u.test(text)) continue;
    if (isFrench(text) || isData(text) || isDateOrNumber(text)) continue;
    // a text made of French entries and data, such as "à Ann, moi"
    const pieces = text.split(/\s*[,·|/]\s*|\s+—\s+/u).filter(Boolean);
    if (pieces.length > 1 && pieces.every((p) => isFrench(p) || isData(p) || isDateOrNumber(p)))
      continue;
    out.push(`${where}: "${text}"${english.has(text) ? " (the English text)" : ""}`);
  }
  return [...new Set(out)];
}

/**
 * Elements that reach out of their pane: beyond the window, beyond the dialog they sit in, or
 * beyond a pane named by `panes` (CSS selectors). Elements inside a horizontal scroller are
 * measured against the scroller, and frames of received messages are left out.
 */
export async function overflowingElements(page: Page, panes: readonly string[]): Promise<string[]> {
  return page.evaluate((paneSelectors) => {
    const out: string[] = [];
    const slack = 1;
    const describe = (el: Element) => {
      const cls =
        typeof el.className === "string" && el.className
          ? `.${el.className.trim().split(/\s+/).join(".")}`
          : "";
      const text = (el.textContent ?? "").trim().slice(0, 40);
      return `${el.tagName.toLowerCase()}${cls}${text ? ` "${text}"` : ""}`;
    };
    const scrollsSideways = (el: Element) => {
      const style = getComputedStyle(el);
      return (
        (style.overflowX === "auto" || style.overflowX === "scroll") &&
        el.scrollWidth > el.clientWidth
      );
    };
    const viewport = { left: 0, right: document.documentElement.clientWidth };
    for (const el of document.body.querySelectorAll("*")) {
      if (el.closest("svg") && el.tagName.toLowerCase() !== "svg") continue;
      const style = getComputedStyle(el);
      if (style.display === "none" || style.visibility === "hidden") continue;
      if (style.position === "fixed" && el.getAttribute("aria-hidden") === "true") continue;
      const box = el.getBoundingClientRect();
      if (box.width === 0 || box.height === 0) continue;
      let bound = viewport;
      let boundName = "the window";
      // the pane that holds the element: the nearest dialog, named pane or sideways scroller;
      // a pop-up (fixed in the window) outside any of them is held by the window
      let pane: Element | null = null;
      let clipped = false;
      if (style.position !== "fixed") {
        for (let up = el.parentElement; up && up !== document.body; up = up.parentElement) {
          const upStyle = getComputedStyle(up);
          // text cut off on purpose, with an ellipsis: the cutting element is what is measured
          if (upStyle.textOverflow === "ellipsis" && upStyle.overflowX !== "visible") {
            clipped = true;
            break;
          }
          if (
            scrollsSideways(up) ||
            up.getAttribute("role") === "dialog" ||
            paneSelectors.some((s) => up.matches(s))
          ) {
            pane = up;
            break;
          }
          if (upStyle.position === "fixed") break;
        }
      }
      if (clipped) continue;
      if (pane) {
        if (scrollsSideways(pane)) continue;
        const r = pane.getBoundingClientRect();
        bound = { left: r.left, right: r.right };
        boundName = describe(pane).slice(0, 60);
      }
      if (box.left < bound.left - slack || box.right > bound.right + slack) {
        out.push(
          `${describe(el)} spans ${Math.round(box.left)}..${Math.round(box.right)} px, beyond ${boundName} (${Math.round(bound.left)}..${Math.round(bound.right)})`,
        );
      }
    }
    return out;
  }, panes as string[]);
}
