import { describe, expect, test } from "vitest";
import { en } from "../../i18n/en";
import { fr as frOnly } from "../../i18n/fr";
import { detailText } from "./auditText";

const fr = { ...en, ...frOnly };

describe("an audit detail in the reader's language", () => {
  test.each([
    ["user.admin", "granted", en, "en-US", "Administrator rights given"],
    ["user.admin", "revoked", fr, "fr-FR", "Droits d’administration retirés"],
    ["user.delete", "messages=1 bytes=2048", en, "en-US", "1 message, 2 KB removed"],
    ["user.delete", "messages=12 bytes=0", fr, "fr-FR", "12 messages supprimés, 0 B"],
    ["group.rename", "Sales", fr, "fr-FR", "anciennement Sales"],
    ["alias.add", "bob@kiv.test", fr, "fr-FR", "bob@kiv.test"],
    // Older entries kept a sentence; they stay as written.
    ["user.admin", "Administrator rights given.", fr, "fr-FR", "Administrator rights given."],
    ["user.delete", "3 messages, 10 bytes removed.", en, "en-US", "3 messages, 10 bytes removed."],
    ["some.other", "granted", en, "en-US", "granted"],
  ])("%s %j", (action, detail, t, locale, expected) => {
    expect(detailText(action, detail, t, locale)).toBe(expected);
  });
});
