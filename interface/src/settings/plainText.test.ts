import { describe, expect, it } from "vitest";
import { htmlToPlain, plainToHtml } from "./plainText";

describe("plain editing of stored HTML", () => {
  it.each([
    ["", ""],
    ["<p>Ann Lee</p><p>Sales</p>", "Ann Lee\nSales"],
    ["Ann<br>Sales<br>", "Ann\nSales"],
    ["<b>Ann</b> &amp; co", "Ann & co"],
    ["<img src=x onerror=alert(1)>Hi<script>alert(2)</script>", "Hi"],
  ])("reads %j as %j", (html, text) => {
    expect(htmlToPlain(html)).toBe(text);
  });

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

  it("keeps text through a round trip", () => {
    const text = "Ann <ann@kiv.test>\n\nSales & Marketing";
    expect(htmlToPlain(plainToHtml(text))).toBe(text);
  });
});
