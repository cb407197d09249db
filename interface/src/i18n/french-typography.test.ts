import { describe, expect, it } from "vitest";
import { fr } from "./fr";

const NARROW_NBSP = "\u202f";

// Subject prefixes are read by mail programs in every language; they keep their usual form.
const EXEMPT = new Set(["composeReplyPrefix", "composeForwardPrefix"]);

/** Every text a French entry can produce, patterns filled with sample values. */
function frenchTexts(): [string, string][] {
  const texts: [string, string][] = [];
  for (const [key, entry] of Object.entries(fr)) {
    if (EXEMPT.has(key)) continue;
    if (typeof entry === "string") {
      texts.push([key, entry]);
    } else if (typeof entry === "function") {
      const call = entry as (...args: unknown[]) => string;
      for (const sample of [0, 1, 2, 5]) {
        const args = Array.from({ length: call.length }, (_, i) => (i === 0 ? sample : "12 Ko"));
        texts.push([key, call(...args)]);
      }
      texts.push([key, call(...Array.from({ length: call.length }, () => "Équipe"))]);
    }
  }
  return texts;
}

describe("French typography", () => {
  const texts = frenchTexts();

  it("covers every French entry", () => {
    expect(new Set(texts.map(([key]) => key)).size).toBe(Object.keys(fr).length - EXEMPT.size);
  });

  it("uses the typographic apostrophe", () => {
    expect(texts.filter(([, text]) => text.includes("'"))).toEqual([]);
  });

  it("uses « » instead of straight or curved English quotation marks", () => {
    expect(texts.filter(([, text]) => /["“”]/.test(text))).toEqual([]);
  });

  it("puts a narrow no-break space before ? ! : ;", () => {
    const bad = texts.filter(([, text]) =>
      [...text].some((char, i) => "?!:;".includes(char) && text[i - 1] !== NARROW_NBSP),
    );
    expect(bad).toEqual([]);
  });

  it("puts narrow no-break spaces inside « »", () => {
    const bad = texts.filter(
      ([, text]) =>
        [...text].some((char, i) => char === "«" && text[i + 1] !== NARROW_NBSP) ||
        [...text].some((char, i) => char === "»" && text[i - 1] !== NARROW_NBSP),
    );
    expect(bad).toEqual([]);
  });

  it("never uses another kind of space before punctuation", () => {
    expect(texts.filter(([, text]) => /[ \u00a0][?!:;»]/.test(text))).toEqual([]);
  });
});
