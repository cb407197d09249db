// The contacts manager in Chromium against the real server: a vCard file imported and its people
// found in the list, in a search and in the recipient suggestions; the export compared with what
// was imported; a contact created, edited and deleted; French texts.
import { readFile } from "node:fs/promises";
import type { Page } from "playwright-core";
import { describe, expect, inject, test } from "vitest";
import { readDemoAccounts, type DemoAccount } from "../test-support/server";
import { signIn } from "../src/api/testing/signIn";
import { browserForFile, submitSignIn } from "./support/browser";

const baseUrl = inject("baseUrl");
const dataDir = inject("dataDir");

const browser = browserForFile();

/** The last demo users without a second factor: the mail flows take the first ones. */
function user(fromEnd: number): DemoAccount {
  const plain = readDemoAccounts(dataDir).filter((a) => !a.totpSecret);
  return plain[plain.length - 1 - fromEnd];
}

async function openContacts(account: DemoAccount, locale = "en-US"): Promise<Page> {
  const context = await browser.newContext({
    viewport: { width: 1280, height: 820 },
    locale,
    acceptDownloads: true,
  });
  const page = await context.newPage();
  await submitSignIn(page, baseUrl, account);
  await page.waitForURL((url) => url.pathname !== "/login");
  await page.getByRole("button", { name: /^(Account|Compte)$/ }).click();
  await page.getByRole("menuitem", { name: "Contacts" }).click();
  await page.getByRole("dialog", { name: "Contacts" }).waitFor();
  return page;
}

const VCARDS = [
  "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lef\u00e8vre;Am\u00e9lie;;;\r\nFN:Am\u00e9lie Lef\u00e8vre\r\n",
  "ORG:Quarry Works;\r\nitem1.EMAIL;type=INTERNET;type=WORK:amelie@quarry.example\r\n",
  "TEL;type=CELL:+33 6 12 34 56 78\r\nEND:VCARD\r\n",
  "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller;J=C3=B6rg;;;\r\n",
  "EMAIL;HOME:joerg@muller.example\r\nEND:VCARD\r\n",
  "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Am\u00e9lie again\r\nEMAIL:AMELIE@quarry.example\r\nEND:VCARD\r\n",
].join("");

describe("contacts", () => {
  test("import a vCard file, find its people, export them again", async () => {
    const account = user(0);
    const page = await openContacts(account);
    const dialog = page.getByRole("dialog", { name: "Contacts" });
    await dialog.getByText("No contacts yet. Add your first one.").first().waitFor();

    await page.getByTestId("contacts-file").setInputFiles({
      name: "people.vcf",
      mimeType: "text/vcard",
      buffer: Buffer.from(VCARDS, "utf8"),
    });
    await dialog.getByText("Imported 2 contacts (1 skipped).").waitFor();
    const list = dialog.getByRole("list", { name: "Contacts" });
    await list.getByText("Am\u00e9lie Lef\u00e8vre").waitFor();
    await list.getByText("J\u00f6rg M\u00fcller").waitFor();

    await dialog.getByRole("searchbox", { name: "Search contacts…" }).fill("quarry");
    await list.getByText("Am\u00e9lie Lef\u00e8vre").waitFor();
    expect(await list.getByText("J\u00f6rg M\u00fcller").count()).toBe(0);
    await dialog.getByRole("searchbox", { name: "Search contacts…" }).fill("");

    // The people are offered as recipients.
    const session = await signIn(baseUrl, account.email, account.password);
    const suggestions = (await (await session.transport(`${baseUrl}/contacts`)).json()) as {
      contacts: { name: string | null; email: string }[];
    };
    const emails = suggestions.contacts.map((c) => c.email);
    expect(emails).toContain("amelie@quarry.example");
    expect(emails).toContain("joerg@muller.example");

    // The export holds the same people, and importing it again adds nobody.
    const [download] = await Promise.all([
      page.waitForEvent("download"),
      dialog.getByRole("button", { name: "Export" }).click(),
    ]);
    expect(download.suggestedFilename()).toBe("contacts.vcf");
    const exported = await readFile(await download.path(), "utf8");
    expect(exported).toContain("FN:Am\u00e9lie Lef\u00e8vre");
    expect(exported).toContain("EMAIL;TYPE=WORK:amelie@quarry.example");
    expect(exported).toContain("J\u00f6rg M\u00fcller");
    await page.getByTestId("contacts-file").setInputFiles({
      name: "contacts.vcf",
      mimeType: "text/vcard",
      buffer: Buffer.from(exported, "utf8"),
    });
    await dialog.getByText("Imported 0 contacts (2 skipped).").waitFor();
  });

  test("create, edit and delete a contact", async () => {
    const page = await openContacts(user(1));
    const dialog = page.getByRole("dialog", { name: "Contacts" });
    await dialog.getByRole("button", { name: "New contact" }).click();
    await dialog.getByRole("button", { name: "Save" }).click();
    await dialog.getByText("Add a name or at least one email.").waitFor();

    await dialog.getByLabel("First name").fill("Grace");
    await dialog.getByLabel("Last name").fill("Hopper");
    await dialog.getByPlaceholder("Email").fill("grace@navy.example");
    await dialog.getByRole("button", { name: "Save" }).click();
    const list = dialog.getByRole("list", { name: "Contacts" });
    await list.getByText("Grace Hopper").waitFor();

    await dialog.getByLabel("Organization").fill("Navy");
    await dialog.getByLabel("Organization").press("Enter");
    await page.reload();
    await page.getByRole("button", { name: "Account" }).click();
    await page.getByRole("menuitem", { name: "Contacts" }).click();
    await list.getByText("Grace Hopper").click();
    expect(await dialog.getByLabel("Organization").inputValue()).toBe("Navy");

    page.once("dialog", (question) => {
      expect(question.message()).toBe("Delete Grace Hopper? This cannot be undone.");
      void question.accept();
    });
    await dialog.getByRole("button", { name: "Delete" }).click();
    await list.getByText("Grace Hopper").waitFor({ state: "detached" });
    await dialog.getByText("No contacts yet. Add your first one.").first().waitFor();
  });

  test("the contacts manager speaks French", async () => {
    const page = await openContacts(user(2), "fr-FR");
    const dialog = page.getByRole("dialog", { name: "Contacts" });
    await dialog.getByRole("button", { name: "Nouveau contact" }).waitFor();
    await dialog.getByRole("button", { name: "Importer" }).waitFor();
  });
});
