import { describe, expect, it } from "vitest";
import {
  cleanCss,
  messageFrameDocument,
  messageFramePolicy,
  replaceCids,
  sanitizeMailHtml,
  parseWhole,
  sanitizeMailHtmlInSlices,
} from "./safeHtml";

const clean = (html: string, remoteImages = false) => sanitizeMailHtml(html, { remoteImages }).html;

const HOSTILE: [string, string, RegExp][] = [
  ["a script", "<p>hi</p><script>alert(1)</script>", /<script/i],
  ["an event handler", '<img src="data:image/png;base64,AA==" onerror="alert(1)">', /onerror/i],
  ["an SVG", '<svg><image href="https://t.test/x.png"/></svg>', /svg|t\.test/i],
  ["a form", '<form action="https://t.test/"><input name="q"></form>', /form|input|t\.test/i],
  ["an iframe", '<iframe src="https://t.test/"></iframe>', /iframe|t\.test/],
  [
    "an object and embed",
    '<object data="https://t.test/a"></object><embed src="https://t.test/b">',
    /t\.test/,
  ],
  [
    "a meta refresh",
    '<meta http-equiv="refresh" content="0;url=https://t.test/">',
    /refresh|t\.test/,
  ],
  ["a base", '<base href="https://t.test/">', /base|t\.test/],
  ["a style sheet link", '<link rel="stylesheet" href="https://t.test/s.css">', /link|t\.test/],
  ["a prefetch", '<link rel="dns-prefetch" href="//t.test">', /t\.test/],
  ["a remote image", '<img src="https://t.test/pixel.gif">', /t\.test/],
  ["a protocol-relative image", '<img src="//t.test/pixel.gif">', /t\.test/],
  ["a relative image", '<img src="/api/track">', /api\/track/],
  ["a srcset", '<img srcset="https://t.test/a.png 1x, data:image/png;base64,AA== 2x">', /t\.test/],
  [
    "a table background",
    '<table background="https://t.test/bg.png"><tr><td>x</td></tr></table>',
    /t\.test/,
  ],
  ["a style url", '<div style="background:url(https://t.test/bg.png)">x</div>', /t\.test/],
  [
    "an escaped style url",
    '<div style="background:\\75rl(https://t.test/bg.png)">x</div>',
    /t\.test/,
  ],
  [
    "an @import",
    "<style>@import url(https://t.test/s.css); p{color:red}</style><p>x</p>",
    /t\.test|@import/,
  ],
  [
    "an image-set",
    '<div style="background-image:image-set(&quot;https://t.test/a.png&quot; 1x)">x</div>',
    /t\.test/,
  ],
  ["a video poster", '<video poster="https://t.test/p.png"></video>', /t\.test/],
  ["a ping", '<a href="https://ok.test/" ping="https://t.test/">x</a>', /t\.test/],
  [
    "a style element closed early",
    "<style>p{}</sty\\6ce><img src=x onerror=alert(1)></style>",
    /onerror/,
  ],
];

describe("sanitizeMailHtml", () => {
  it.each(HOSTILE)("removes %s", (_, html, leftover) => {
    expect(clean(html)).not.toMatch(leftover);
  });

  it.each([
    ["javascript:", '<a href="javascript:alert(1)">x</a>'],
    ["data:", '<a href="data:text/html,<script>alert(1)</script>">x</a>'],
    ["vbscript:", '<a href="vbscript:msgbox">x</a>'],
    ["a relative address", '<a href="/settings">x</a>'],
  ])("drops a %s link target", (_, html) => {
    expect(clean(html)).not.toMatch(/href/);
  });

  it("aims every web and mail link at a new window without opener", () => {
    const out = clean(
      '<a href="https://ok.test/page" target="_self">x</a><a href="mailto:a@b.test">m</a>',
    );
    expect(out).toContain('href="https://ok.test/page"');
    expect(out).toContain('href="mailto:a@b.test"');
    expect(out.match(/target="_blank"/g)).toHaveLength(2);
    expect(out.match(/rel="noopener noreferrer"/g)).toHaveLength(2);
  });

  it("keeps inline images and counts the remote ones it took out", () => {
    const result = sanitizeMailHtml(
      '<img src="cid:logo@x"><img src="data:image/png;base64,AA=="><img src="https://t.test/a.png">' +
        '<p style="background:url(http://t.test/b.png)">x</p>',
    );
    expect(result.html).toContain('src="cid:logo@x"');
    expect(result.html).toContain('src="data:image/png;base64,AA=="');
    expect(result.blockedImages).toBe(2);
  });

  it("keeps web images, and only them, when the reader asked to see them", () => {
    const out = clean(
      '<img src="https://t.test/a.png"><img src="/relative.png"><style>@import "https://t.test/s.css";</style>',
      true,
    );
    expect(out).toContain('src="https://t.test/a.png"');
    expect(out).not.toContain("relative.png");
    expect(out).not.toContain("@import");
  });

  it("keeps the styles of a whole document", () => {
    const out = clean(
      "<html><head><style>p{color:#123456}</style></head><body><p>x</p></body></html>",
    );
    expect(out).toContain("p{color:#123456}");
  });
});

// Big documents in jsdom are slow on a loaded machine; the timeout is a limit, not a measure.
describe("sanitizeMailHtmlInSlices", { timeout: 30_000 }, () => {
  /** Every slice as short as can be: a pause after each batch. */
  const inSlices = async (html: string, remoteImages = false) => {
    let pauses = 0;
    const result = await sanitizeMailHtmlInSlices(
      html,
      { remoteImages },
      () => false,
      async () => {
        pauses++;
      },
      0,
      // jsdom's document.write cannot take markup in pieces; Chromium's can (browser flows).
      parseWhole,
    );
    return { ...result!, pauses };
  };
  const filler = (n: number) => "<p>Words <b>of</b> a long letter.</p>".repeat(n);

  it.each(HOSTILE)("removes %s as the one-go run does", async (_, html, leftover) => {
    const once = sanitizeMailHtml(html);
    expect((await inSlices(html)).html).toBe(once.html);
    // Deep inside a big allowed element, which is cleaned child by child.
    const big = `<div class="letter" onclick="x()">${filler(200)}<div>${html}${filler(200)}</div></div>`;
    const sliced = await inSlices(big);
    expect(sliced.pauses).toBeGreaterThan(3);
    expect(sliced.html).not.toMatch(leftover);
    expect(sliced.html).toBe(sanitizeMailHtml(big).html);
  });

  it("counts blocked images and keeps the reader's choice", async () => {
    const html = `${filler(200)}<img src="https://t.test/a.png">${filler(200)}`;
    expect((await inSlices(html)).blockedImages).toBe(1);
    const shown = await inSlices(html, true);
    expect(shown.blockedImages).toBe(0);
    expect(shown.html).toContain('src="https://t.test/a.png"');
  });

  it("drops a big element whose tag is not allowed, content and all as the one-go run does", async () => {
    const html = `<p>before</p><form action="https://t.test/">${filler(400)}</form><p>after</p>`;
    expect((await inSlices(html)).html).toBe(sanitizeMailHtml(html).html);
  });

  it("stops when the reader has moved on", async () => {
    let asked = 0;
    const result = await sanitizeMailHtmlInSlices(
      filler(500),
      {},
      () => ++asked > 1,
      async () => undefined,
      0,
      parseWhole,
    );
    expect(result).toBeNull();
  });
});

describe("cleanCss", () => {
  it("blanks remote url() in every quoting", () => {
    expect(cleanCss(`a{b:url("https://t.test/1")} c{d:url('//t.test/2')} e{f:URL( /3 )}`)).toBe(
      "a{b:none} c{d:none} e{f:none}",
    );
  });
});

describe("the frame document", () => {
  it("declares a policy that fetches nothing but inline data", () => {
    const doc = messageFrameDocument("<p>x</p>");
    expect(doc).toContain(`content="${messageFramePolicy(false)}"`);
    expect(doc).not.toMatch(/<script\b/);
    expect(messageFramePolicy()).toMatch(/default-src 'none'; img-src data:;/);
    expect(messageFramePolicy()).toContain("form-action 'none'");
    expect(messageFramePolicy(true)).toContain("img-src data: https:;");
    expect(doc).toContain('<meta name="referrer" content="no-referrer">');
    expect(doc).toContain("<body><p>x</p></body>");
    expect(messageFramePolicy()).not.toContain("script-src");
  });
});

describe("replaceCids", () => {
  it("puts the data address of the part with that content id, any case", () => {
    const images = new Map([["logo123", "data:image/png;base64,AA=="]]);
    expect(replaceCids('<img src="cid:Logo123"><img src="cid:other">', images)).toBe(
      '<img src="data:image/png;base64,AA=="><img src="cid:other">',
    );
    expect(replaceCids('<img src="cid:x">', new Map())).toBe('<img src="cid:x">');
  });
});
