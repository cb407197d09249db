import { describe, expect, it } from "vitest";
import { attachmentKind, forwardedFileName, rawFileName } from "./files";

describe("attachmentKind", () => {
  it.each([
    ["Report.PDF", "document"],
    ["archive.tar.gz", "archive"],
    ["photo.JPeG", "image"],
    ["budget.xlsx", "spreadsheet"],
    ["notes.txt", "document"],
    ["zip", "archive"],
    ["setup.exe", "other"],
    ["", "other"],
  ])("%s is %s", (name, kind) => {
    expect(attachmentKind(name)).toBe(kind);
  });
});

describe("file names of a message", () => {
  it.each([
    ["Budget: draft/final", "Budget_draft_final.eml"],
    ["Réunion — lundi", "R_union_lundi.eml"],
    ["a".repeat(80), `${"a".repeat(60)}.eml`],
    ["../../etc/passwd", ".._.._etc_passwd.eml"],
  ])("%s is saved as %s", (subject, name) => {
    expect(rawFileName({ subject })).toBe(name);
    expect(forwardedFileName({ subject })).toBe(name);
  });

  it("names a message without a subject", () => {
    expect(rawFileName({ subject: null })).toBe("_no_subject_.eml");
    expect(forwardedFileName({ subject: null })).toBe("message.eml");
  });
});
