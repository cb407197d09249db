import { afterEach, describe, expect, it } from "vitest";
import { localeStore } from "../i18n/locale-store";
import { isUnread } from "./isUnread";
import { senderLabel } from "./senderLabel";
import { subjectLabel } from "./subjectLabel";

afterEach(() => localeStore.setLanguage("en"));

describe("senderLabel", () => {
  it.each([
    ["the first sender's name", [{ name: "Ada", email: "ada@x.org" }, { name: "Bob" }], "Ada"],
    [
      "the address when the name is only spaces",
      [{ name: "   ", email: "ada@x.org" }],
      "ada@x.org",
    ],
    ["the address when there is no name", [{ name: null, email: "ada@x.org" }], "ada@x.org"],
    ["Unknown sender without a sender", [], "Unknown sender"],
    ["Unknown sender without a from list", null, "Unknown sender"],
  ])("%s", (_, from, label) => {
    expect(senderLabel({ from })).toBe(label);
  });

  it("reads the current language when called", () => {
    localeStore.setLanguage("fr");
    expect(senderLabel({ from: [] })).toBe("Expéditeur inconnu");
  });
});

describe("subjectLabel", () => {
  it.each([
    ["Hello", "Hello"],
    ["  ", "(no subject)"],
    [null, "(no subject)"],
    [undefined, "(no subject)"],
  ])("%j gives %j", (subject, label) => {
    expect(subjectLabel({ subject })).toBe(label);
  });

  it("reads the current language when called", () => {
    localeStore.setLanguage("fr");
    expect(subjectLabel({})).toBe("(sans objet)");
  });
});

describe("isUnread", () => {
  it.each([
    [{ $seen: true }, false],
    [{ $seen: false }, true],
    [{ $flagged: true }, true],
    [{}, true],
    [null, true],
  ])("keywords %j give %s", (keywords, unread) => {
    expect(isUnread({ keywords })).toBe(unread);
  });
});
