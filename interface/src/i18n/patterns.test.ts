import { describe, expect, it } from "vitest";
import { en } from "./en";
import { fr } from "./fr";
import { buildTexts } from "./locale-store";

const french = buildTexts("fr");

describe("count patterns", () => {
  it.each([
    [0, "0 selected", "0 sélectionnés"],
    [1, "1 selected", "1 sélectionné"],
    [2, "2 selected", "2 sélectionnés"],
    [21, "21 selected", "21 sélectionnés"],
  ])("selectedCount(%i)", (count, english, frenchText) => {
    expect(en.selectedCount(count)).toBe(english);
    expect(french.selectedCount(count)).toBe(frenchText);
  });

  it.each([
    ["recipientCount", 1, "1 recipient", "1 destinataire"],
    ["recipientCount", 3, "3 recipients", "3 destinataires"],
    ["groupMemberCount", 0, "0 members", "0 membres"],
    ["groupMemberCount", 1, "1 member", "1 membre"],
    ["transferExpiryOption", 1, "1 day", "1 jour"],
    ["transferExpiryOption", 7, "7 days", "7 jours"],
    [
      "providerTestOk",
      1,
      "Connection verified — 1 model reachable",
      "Connexion vérifiée — 1 modèle accessible",
    ],
    [
      "providerTestOk",
      0,
      "Connection verified — 0 models reachable",
      "Connexion vérifiée — 0 modèles accessibles",
    ],
  ] as const)("%s(%i)", (key, count, english, frenchText) => {
    expect(en[key](count)).toBe(english);
    expect(french[key](count)).toBe(frenchText);
  });
});

describe("two-value patterns", () => {
  it.each([
    [1, 2, "Imported 1 contact (2 skipped).", "1 contact importé (2 ignorés)."],
    [0, 0, "Imported 0 contacts.", "0 contacts importés."],
    [5, 1, "Imported 5 contacts (1 skipped).", "5 contacts importés (1 ignoré)."],
  ])("contactsImported(%i, %i)", (imported, skipped, english, frenchText) => {
    expect(en.contactsImported(imported, skipped)).toBe(english);
    expect(french.contactsImported(imported, skipped)).toBe(frenchText);
  });

  it.each([
    [0, 5, "Imported 0 messages (5 already here).", "0 messages importés (5 déjà présents)."],
    [1, 0, "Imported 1 message.", "1 message importé."],
  ])("importDone(%i, %i)", (imported, skipped, english, frenchText) => {
    expect(en.importDone(imported, skipped)).toBe(english);
    expect(french.importDone(imported, skipped)).toBe(frenchText);
  });

  it("joins a count and a size with a middle dot", () => {
    expect(en.userUsage(1, "2 KB")).toBe("1 message · 2 KB");
    expect(en.userUsage(3, "2 KB")).toBe("3 messages · 2 KB");
    expect(en.tenantUsage(1, "4 GB")).toBe("1 user · 4 GB");
    expect(french.tenantUsage(2, "4 Go")).toBe("2 utilisateurs · 4 Go");
  });
});

describe("overlay", () => {
  it("English texts stand in for keys missing from a language", () => {
    expect(buildTexts("en")).toEqual(en);
    expect(french.signOut).toBe(fr.signOut);
  });
});
