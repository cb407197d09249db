// The compose window's pure rules: subjects in both languages, reply-all recipients, quotes,
// recipient chips, the rich test, the plain-text form of the body and the schedule presets.
import { describe, expect, test } from "vitest";
import type { FullEmail } from "../../api/messages";
import { en } from "../../i18n/en";
import { buildTexts } from "../../i18n/locale-store";
import {
  commitRecipients,
  forwardSubject,
  htmlToText,
  splitSavedQuote,
  initialContent,
  initialEditorHtml,
  isRichHtml,
  messageBodies,
  recipientCount,
  replyAllRecipients,
  replySubject,
  schedulePresets,
  suggestionsFor,
} from "./composeRules";
import { sanitizeEditorHtml } from "../../kit/editor/editorHtml";

const fr = buildTexts("fr");

function message(overrides: Partial<FullEmail> = {}): FullEmail {
  return {
    id: "m1",
    threadId: "t1",
    blobId: "raw1",
    mailboxIds: { inbox: true },
    keywords: {},
    from: [{ name: "Bob Stone", email: "bob@kiv.test" }],
    to: [{ name: "Alice", email: "alice@kiv.test" }],
    cc: null,
    bcc: null,
    subject: "Budget",
    receivedAt: "2026-03-02T09:30:00Z",
    size: 100,
    preview: "preview text",
    hasAttachment: false,
    messageId: ["<m1@kiv.test>"],
    references: ["<m0@kiv.test>"],
    textBody: [{ partId: "1", blobId: "b1", name: "", type: "text/plain", size: 10, cid: null }],
    htmlBody: [],
    bodyValues: { "1": { value: "line one\nline two" } },
    attachments: [],
    ...overrides,
  };
}

describe("subjects", () => {
  test.each([
    ["Re: RE:re :Budget", "Re: Budget"],
    ["  Budget", "Re:   Budget"],
    ["Réunion", "Re: Réunion"],
    ["RE\u202f: Réunion", "Re: Réunion"],
  ])("a reply to %j is %j", (subject, expected) => {
    expect(replySubject(subject, en)).toBe(expected);
  });

  test.each([
    ["Fwd: FW: Budget", en, "Fwd: Budget"],
    ["TR : Budget", fr, fr.composeForwardPrefix + "Budget"],
    [null, en, "Fwd: "],
  ])("a forward of %j", (subject, texts, expected) => {
    expect(forwardSubject(subject, texts)).toBe(expected);
  });

  test("a French reply starts with the French prefix", () => {
    expect(replySubject("Re : Réunion", fr)).toBe(`${fr.composeReplyPrefix}Réunion`);
  });
});

describe("reply all", () => {
  test("leaves the user's own addresses out and keeps the first name of a repeat", () => {
    const source = message({
      from: [{ name: "Alice", email: "Alice@kiv.test" }],
      to: [
        { name: "Bob", email: "bob@kiv.test" },
        { name: "Alice again", email: "alice@kiv.test" },
        { name: null, email: "BOB@kiv.test" },
        { name: null, email: "" },
      ],
      cc: [
        { name: "Carol", email: "carol@kiv.test" },
        { name: "Bobby", email: "bob@kiv.test" },
        { name: null, email: "alias@kiv.test" },
      ],
    });
    expect(replyAllRecipients(source, [" alice@kiv.test ", "alias@kiv.test"])).toEqual({
      to: [{ name: "Bob", email: "bob@kiv.test" }],
      cc: [{ name: "Carol", email: "carol@kiv.test" }],
    });
  });

  test("the window's first content for reply all shows Cc and sets the threading ids", () => {
    const first = initialContent(
      { mode: "replyAll", replyTo: message({ cc: [{ name: null, email: "carol@kiv.test" }] }) },
      ["alice@kiv.test"],
      en,
      { locale: "en-US", timeZone: "UTC", now: new Date("2026-05-01T00:00:00Z") },
    );
    expect(first.to.map((r) => r.email)).toEqual(["bob@kiv.test"]);
    expect(first.cc.map((r) => r.email)).toEqual(["carol@kiv.test"]);
    expect(first.showCc).toBe(true);
    expect(first.inReplyTo).toEqual(["<m1@kiv.test>"]);
    expect(first.references).toEqual(["<m0@kiv.test>", "<m1@kiv.test>"]);
    expect(first.quote).toBe("Mar 2 — Bob Stone wrote:\n> line one\n> line two");
  });
});

describe("forward", () => {
  test.each([
    ["en-US", "UTC", "Monday, March 2, 2026 at 9:30 AM"],
    ["fr-FR", "Europe/Paris", "lundi 2 mars 2026 à 10:30"],
  ])("the forwarded header's date is whole in %s", (locale, timeZone, text) => {
    const first = initialContent({ mode: "forward", replyTo: message({}) }, [], en, {
      locale,
      timeZone,
      now: new Date("2026-03-02T10:00:00Z"),
    });
    expect(first.quote.split("\n")[2]).toBe(`Date: ${text}`);
  });

  test("carries the source's attachments by their stored blobs and quotes the header", () => {
    const first = initialContent(
      {
        mode: "forward",
        replyTo: message({
          attachments: [
            {
              partId: "2",
              blobId: "b2",
              name: "plan.pdf",
              type: "application/pdf",
              size: 5,
              cid: null,
            },
          ],
        }),
      },
      ["alice@kiv.test"],
      en,
      { locale: "en-US", timeZone: "UTC", now: new Date("2026-05-01T00:00:00Z") },
    );
    expect(first.attachments).toEqual([
      { blobId: "b2", name: "plan.pdf", type: "application/pdf", size: 5 },
    ]);
    expect(first.to).toEqual([]);
    expect(first.inReplyTo).toEqual([]);
    expect(first.quote.split("\n")).toEqual([
      "---------- Forwarded message ----------",
      "From: Bob Stone <bob@kiv.test>",
      "Date: Monday, March 2, 2026 at 9:30 AM",
      "Subject: Budget",
      "To: Alice",
      "",
      "line one",
      "line two",
    ]);
  });
});

describe("recipient chips", () => {
  test.each<[string, string[], string[], boolean]>([
    ["a@x.test; b@x.test, word", [], ["a@x.test", "b@x.test"], true],
    ["word", [], [], false],
    ["A@x.test a@x.test", ["a@X.test"], [], true],
    ["c@x.test", [], ["c@x.test"], true],
  ])("%j into %j adds %j", (text, present, added, clear) => {
    const result = commitRecipients(
      text,
      present.map((email) => ({ name: null, email })),
    );
    expect(result.added.map((r) => r.email)).toEqual(added);
    expect(result.clear).toBe(clear);
  });

  test.each([
    ["a@@x.test", true],
    ["@x.test", true],
    ["a@", true],
    ["a<b>@x.test", true],
    ["ada@kiv.test", false],
    ["ada@localhost", false],
  ])("%s is marked invalid: %s", (text, invalid) => {
    expect(commitRecipients(text, []).added[0]?.invalid === true).toBe(invalid);
  });

  test("counts distinct addresses and suggests at most six new matches", () => {
    expect(
      recipientCount([{ name: null, email: "A@x.test" }], [{ name: null, email: "a@x.test" }], []),
    ).toBe(1);
    const contacts = Array.from({ length: 9 }, (_, i) => ({
      name: `Ann ${i}`,
      email: `ann${i}@x.test`,
    }));
    const shown = suggestionsFor(contacts, [{ name: null, email: "ANN0@x.test" }], " ann ");
    expect(shown.map((c) => c.email)).toEqual([1, 2, 3, 4, 5, 6].map((i) => `ann${i}@x.test`));
    expect(suggestionsFor(contacts, [], "  ")).toEqual([]);
  });
});

describe("bodies", () => {
  test.each([
    ["<div>plain</div><p>text</p><br>", false],
    ["<div>one <b>bold</b> word</div>", true],
    ["<span>x</span>", true],
    ['<div style="color:red">x</div>', true],
    ["<bdi>x</bdi>", false],
    ['<pre data-kiv-lang="js">x</pre>', true],
  ])("%s is rich: %s", (html, rich) => {
    expect(isRichHtml(html)).toBe(rich);
  });

  test("HTML becomes text: fenced code, equations, block ends, and at most one blank line", () => {
    const html =
      "<div>Hello &amp; welcome</div><div><br></div><div><br></div><div><br></div>" +
      '<pre data-kiv-lang="c&amp;c">a &lt; b\nc</pre>' +
      '<div data-kiv-latex="E=mc^2">rendered</div>x<span data-kiv-latex="a+b">r</span>y' +
      '<a href="https://x.test">link</a><img src="data:image/png;base64,AA">';
    expect(htmlToText(html)).toBe(
      "Hello & welcome\n\n```c&c\na < b\nc\n```\nE=mc^2\nx a+b ylink <https://x.test>",
    );
  });

  test("a plain body with a plain signature is text only; links always bring HTML", () => {
    const plain = initialEditorHtml("Hi <there>", "Ada", "");
    expect(plain).toBe("Hi &lt;there&gt;<br><br>Ada");
    expect(messageBodies(plain, "", [], en).html).toBeUndefined();
    const link = {
      url: "https://s.test/f/1",
      name: "big.bin",
      size: 30 * 1024 * 1024,
      expiresAt: 1_800_000_000,
    };
    const both = messageBodies(plain, "> quoted", [link], en, { locale: "en-US", timeZone: "UTC" });
    expect(both.text).toBe(
      "Hi <there>\n\nAda\n\n> quoted\n\nbig.bin (30 MB) — https://s.test/f/1 (link expires Jan 15, 2027)",
    );
    expect(both.html).toContain('<a href="https://s.test/f/1" style="display:inline-block;');
    expect(both.html).toContain("<blockquote>&gt; quoted</blockquote>");
  });

  test("the signature and footer lose scripts, handlers and unsafe links before the editor", () => {
    const html = initialEditorHtml(
      "",
      '<img src="x" onerror="alert(1)"><a href="javascript:alert(1)">a</a><script>alert(2)</script>',
      '<a href="https://ok.test">ok</a><a href="mailto:a@x.test">m</a>',
    );
    expect(html).not.toMatch(/onerror|javascript:|<script/i);
    expect(html).toContain('href="https://ok.test"');
    expect(html).toContain('href="mailto:a@x.test"');
    expect(sanitizeEditorHtml('<a href="data:text/html,x">d</a>')).not.toContain("data:");
  });
});

describe("schedule presets", () => {
  test.each([
    ["a Wednesday", new Date(2026, 2, 4, 15, 20), [5, 5, 9]],
    ["a Monday", new Date(2026, 2, 2, 7, 0), [3, 3, 9]],
    ["a Sunday", new Date(2026, 2, 8, 23, 59), [9, 9, 9]],
  ])("from %s", (_, now, days) => {
    const [morning, afternoon, monday] = schedulePresets(now);
    expect([morning.at.getDate(), afternoon.at.getDate(), monday.at.getDate()]).toEqual(days);
    expect([morning.at.getHours(), afternoon.at.getHours(), monday.at.getHours()]).toEqual([
      8, 13, 8,
    ]);
    expect(monday.at.getDay()).toBe(1);
  });
});

describe("a saved draft's quote", () => {
  test.each([
    ["no quote", "Hi\nthere", "Hi\nthere", ""],
    [
      "a reply's quote",
      "Room 4\r\n\r\nMar 2 — Bob Stone wrote:\r\n> Which room?\r\n> Any?",
      "Room 4",
      "Mar 2 — Bob Stone wrote:\n> Which room?\n> Any?",
    ],
    [
      "a forward's block",
      "FYI\n\n---------- Forwarded message ----------\nFrom: A <a@x.test>\n\nbody",
      "FYI",
      "---------- Forwarded message ----------\nFrom: A <a@x.test>\n\nbody",
    ],
    [
      "a line that only looks like a header, with text after it",
      "Ann wrote:\nsomething\n\nBob wrote:\nnot quoted",
      "Ann wrote:\nsomething\n\nBob wrote:\nnot quoted",
      "",
    ],
  ])("%s", (_, text, body, quote) => {
    expect(splitSavedQuote(text, en)).toEqual({ body, quote });
  });
});
