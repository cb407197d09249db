import { describe, expect, it } from "vitest";
import { parseMailto } from "./mailto";

describe("parseMailto", () => {
  it.each([
    ["mailto:someone@example.test?subject=Hi", { to: ["someone@example.test"], subject: "Hi" }],
    ["MAILTO:a@b.test,c@d.test", { to: ["a@b.test", "c@d.test"] }],
    [
      "mailto:a%40b.test?cc=c@d.test&BCC=e@f.test&body=line%201%0D%0Aline%202",
      {
        to: ["a@b.test"],
        cc: ["c@d.test"],
        bcc: ["e@f.test"],
        body: "line 1\r\nline 2",
      },
    ],
    [
      "mailto:?to=x@y.test&to=z@y.test&subject=a+b%20c",
      { to: ["x@y.test", "z@y.test"], subject: "a+b c" },
    ],
    [
      "mailto:a@b.test?subject=one%0D%0ABcc:%20evil@x.test",
      { to: ["a@b.test"], subject: "one Bcc: evil@x.test" },
    ],
    ["mailto:a@b.test?from=boss@x.test&reply-to=evil@x.test&in-reply-to=x", { to: ["a@b.test"] }],
  ])("%s", (url, expected) => {
    const empty = {
      to: [] as string[],
      cc: [] as string[],
      bcc: [] as string[],
      subject: "",
      body: "",
    };
    expect(parseMailto(url)).toEqual(Object.assign(empty, expected));
  });

  it.each([
    "https://example.com",
    "mail:a@b.test",
    "mailto:%E0%A4%A",
    "mailto:a@b.test?subject=%ZZ",
    "mailto:" + "a".repeat(9000),
  ])("refuses %s", (url) => {
    expect(parseMailto(url)).toBeNull();
  });
});
