import { describe, expect, test } from "vitest";
import { htmlToText } from "./htmlText";

// The HTML of each case is what Chromium's editing engine writes into the compose editor for the
// keys named (captured from the running editor), then a few forms that arrive by paste.
describe("the plain-text form of the editor's HTML", () => {
  test.each([
    ["Line one, Enter, Line two", "Line one<div>Line two</div>", "Line one\nLine two"],
    [
      "three lines",
      "Line one<div>Line two</div><div>Line three</div>",
      "Line one\nLine two\nLine three",
    ],
    ["an empty line between", "a<div><br></div><div>b</div>", "a\n\nb"],
    ["Shift+Enter", "a<br>b", "a\nb"],
    ["two Shift+Enter", "a<br><br>b", "a\n\nb"],
    ["a trailing break", "a<br>", "a"],
    ["signature under the text", "Hi<br><br>Ada", "Hi\n\nAda"],
    [
      "bulleted list",
      "Items<ul><li>one</li><li>two</li></ul><div>after</div>",
      "Items\n- one\n- two\nafter",
    ],
    [
      "numbered list with a nested list",
      "<ol><li>first<ul><li>inner</li></ul></li><li>second</li></ol>",
      "1. first\n   - inner\n2. second",
    ],
    [
      "quotation",
      "me<blockquote>you<div>again</div><blockquote>deeper</blockquote></blockquote>",
      "me\n> you\n> again\n> > deeper",
    ],
    ["link with its own text", '<a href="https://x.test/a">site</a>', "site <https://x.test/a>"],
    [
      "link showing its address",
      '<a href="https://x.test/">https://x.test/</a>',
      "https://x.test/",
    ],
    ["mail link", '<a href="mailto:ada@x.test">ada@x.test</a>', "ada@x.test"],
    ["unsafe link keeps only its text", '<a href="javascript:x()">go</a>', "go"],
    [
      "formatting inside a line",
      "one <b>bold</b> and <i>slanted</i> word",
      "one bold and slanted word",
    ],
    ["entities and non-breaking spaces", "a &amp; b&nbsp;&nbsp;c &lt;d&gt;", "a & b  c <d>"],
    ["paragraphs from a paste", "<p>one</p><p>two</p>", "one\n\ntwo"],
    ["source line breaks are spaces", "<div>one\n  two</div>", "one two"],
    ["headings and rules", "<h2>Title</h2>text<hr>end", "Title\ntext\n---\nend"],
    ["table rows", "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", "a  b\nc"],
    ["images by their text", '<img src="data:image/png;base64,AA" alt="logo">x', "logox"],
    ["scripts and styles are not text", "<style>p{}</style>a<script>b()</script>", "a"],
    ["fenced code", '<pre data-kiv-lang="py">if a:\n    b</pre>', "```py\nif a:\n    b\n```"],
    ["equation", 'x<span data-kiv-latex="a^2">r</span>y', "x a^2 y"],
    ["empty editor", "<br>", ""],
  ])("%s", (_, html, text) => {
    expect(htmlToText(html)).toBe(text);
  });
});
