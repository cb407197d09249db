import { describe, expect, it } from "vitest";
import { en } from "../i18n/en";
import { fr as frenchEntries } from "../i18n/fr";
import { folderLabel } from "./folderLabel";

const fr = { ...en, ...frenchEntries };

describe("folderLabel", () => {
  it.each([
    [{ name: "Inbox", role: "inbox" }, en, "Inbox"],
    [{ name: "Inbox", role: "inbox" }, fr, "Boîte de réception"],
    [{ name: "Drafts", role: "drafts" }, fr, "Brouillons"],
    [{ name: "Trash", role: "trash" }, fr, "Corbeille"],
    [{ name: "Receipts", role: null }, fr, "Receipts"],
    [{ name: "Boîte perso", role: "x-unknown" }, fr, "Boîte perso"],
  ])("%o in %#", (folder, texts, shown) => {
    expect(folderLabel(folder, texts)).toBe(shown);
  });
});
