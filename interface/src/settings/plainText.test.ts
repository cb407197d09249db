import { describe, expect, it } from "vitest";
import { editableHtml, plainToHtml, storedHtml } from "./plainText";

describe("stored signatures as editor HTML", () => {
  it.each([
    ["", ""],
    ["   \n ", ""],
    ["Ann\nSales", "Ann<br>Sales"],
    [
      '<img src=x onerror="a()"> & "q"',
      "&lt;img src=x onerror=&quot;a()&quot;&gt; &amp; &quot;q&quot;",
    ],
  ])("writes %j as %j", (text, html) => {
    expect(plainToHtml(text)).toBe(html);
  });

  it.each([
    ["HTML stays as stored", "<p>Ann <b>Lee</b></p>", "<p>Ann <b>Lee</b></p>"],
    ["a line break is markup", "Ann<br>Sales", "Ann<br>Sales"],
    ["plain text keeps its lines", "Ann Lee\nSales & Co", "Ann Lee<br>Sales &amp; Co"],
    ["a lone angle bracket is text", "a < b\nc", "a &lt; b<br>c"],
    ["nothing stays nothing", "", ""],
  ])("%s", (_, stored, html) => {
    expect(editableHtml(stored)).toBe(html);
  });
});

describe("what an edited signature stores", () => {
  it.each([
    ["<br>", ""],
    ["<div><br></div>", ""],
    ["<p>&nbsp; </p>", ""],
    ["<b>Ann</b>", "<b>Ann</b>"],
    ['<img src="data:image/png;base64,AA" alt="">', '<img src="data:image/png;base64,AA" alt="">'],
    ["<hr>", "<hr>"],
  ])("%j stores %j", (html, stored) => {
    expect(storedHtml(html)).toBe(stored);
  });
});
