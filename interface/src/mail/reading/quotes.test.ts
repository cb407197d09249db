import { describe, expect, it } from "vitest";
import { splitQuotedHtml, splitQuotedText } from "./quotes";

describe("splitQuotedText", () => {
  it.each([
    [
      "an English attribution line",
      "Thanks, done.\n\nOn Tue, 3 Sep 2024 at 09:12, Support wrote:\n> Can you check?",
      "Thanks, done.",
      "On Tue, 3 Sep 2024 at 09:12, Support wrote:\n> Can you check?",
    ],
    [
      "a French attribution line",
      "Merci !\n\nLe mar. 3 sept. 2024 à 09:12, Support a écrit :\n> Pouvez-vous vérifier ?",
      "Merci !",
      "Le mar. 3 sept. 2024 à 09:12, Support a écrit :\n> Pouvez-vous vérifier ?",
    ],
    [
      "an Original Message line before later quote marks",
      "See below.\n-----Original Message-----\nFrom: A\n> old",
      "See below.",
      "-----Original Message-----\nFrom: A\n> old",
    ],
    [
      "a French original-message line",
      "Voir ci-dessous.\n----- Message d'origine -----\nDe : A",
      "Voir ci-dessous.",
      "----- Message d'origine -----\nDe : A",
    ],
    ["five underscores", "Hi\n_____\nolder", "Hi", "_____\nolder"],
    ["nested quotes", "Yes.\n\n> > first\n> second", "Yes.", "> > first\n> second"],
    [
      "interleaved answers stay; only the trailing quote folds",
      "Hi,\n> question one?\nAnswer one.\n> question two?\nAnswer two.\n\n> signature\n> more",
      "Hi,\n> question one?\nAnswer one.\n> question two?\nAnswer two.",
      "> signature\n> more",
    ],
  ])("cuts at %s", (_, text, main, quoted) => {
    expect(splitQuotedText(text)).toEqual({ main, quoted });
  });

  it.each([
    ["a text that starts with a quote", "> quoted\nmine"],
    ["a From: line first", "From: someone\nhello"],
    ["a bare From: line", "Hello\nFrom:\nthere"],
    ["no quote at all", "Just text.\nTwo lines."],
    ["interleaved answers with nothing quoted after them", "Hi\n> q1\nanswer\n> q2\nanswer 2"],
  ])("keeps %s whole", (_, text) => {
    expect(splitQuotedText(text)).toEqual({ main: text, quoted: null });
  });
});

describe("splitQuotedHtml", () => {
  it("cuts right before a gmail_quote div, untrimmed", () => {
    const html = '<p>Sure.</p> <div dir="ltr" class="gmail_quote extra"><p>old</p></div>';
    expect(splitQuotedHtml(html)).toEqual({
      main: "<p>Sure.</p> ",
      quoted: '<div dir="ltr" class="gmail_quote extra"><p>old</p></div>',
    });
  });

  it.each([
    ['<p>a</p><BLOCKQUOTE type="cite">b</BLOCKQUOTE>', 8],
    ['<p>a</p><div class="moz-cite-prefix">On x wrote:</div>', 8],
    ['<p>a</p><div id="divRplyFwdMsg">From: x</div>', 8],
    ['<p>a</p><div id="x_appendonsend"></div><hr>', 8],
  ])("finds the quote of %s", (html, at) => {
    expect(splitQuotedHtml(html).main).toBe(html.slice(0, at));
  });

  it("keeps an HTML body that starts with a blockquote whole", () => {
    const html = "<blockquote>old</blockquote><p>new</p>";
    expect(splitQuotedHtml(html)).toEqual({ main: html, quoted: null });
  });
});
