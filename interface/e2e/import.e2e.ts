// The mail import dialog in Chromium against the real server and a real IMAP server: the import
// runs, its mail is found in its folders, a second run finds nothing new, a refusal is shown in
// the server's words, and the dialog speaks French.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { distDir, startServer, type RunningServer } from "../test-support/server";
import { browserForFile, submitSignIn } from "./support/browser";
import { IMAP_PASSWORD, IMAP_USER, startDovecot, type Dovecot } from "./support/dovecot";

const browser = browserForFile();
let dovecot: Dovecot;
let server: RunningServer;

const JAN_2024 = 1704103200;

function message(id: string, subject: string): string {
  return (
    `From: Old Friend <friend@remote.example>\r\nTo: ${IMAP_USER}\r\nSubject: ${subject}\r\n` +
    `Message-ID: <${id}>\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n\r\nHello from the old account.\r\n`
  );
}

beforeAll(async () => {
  dovecot = await startDovecot();
  dovecot.addMessage(
    "",
    message("e2e-1@remote.example", "Welcome to the old inbox"),
    "S",
    JAN_2024,
  );
  dovecot.addMessage("", message("e2e-2@remote.example", "An unread reminder"), "", JAN_2024 + 60);
  dovecot.addMessage(
    "Sent",
    message("e2e-3@remote.example", "What I sent back then"),
    "S",
    JAN_2024,
  );
  dovecot.addMessage("Travel", message("e2e-4@remote.example", "Boarding pass"), "S", JAN_2024);
  server = await startServer({
    distDir,
    seed: "demo",
    args: ["--allow-private-imports", "--import-ca-file", dovecot.certificate],
  });
});
afterAll(async () => {
  await server?.stop();
  await dovecot?.stop();
});

async function openImport(locale = "en-US"): Promise<Page> {
  const account = server.demoAccounts().find((a) => !a.totpSecret);
  if (!account) throw new Error("no demo account");
  const context = await browser.newContext({ viewport: { width: 1280, height: 820 }, locale });
  const page = await context.newPage();
  await submitSignIn(page, server.baseUrl, account);
  await page.waitForURL((url) => url.pathname !== "/login");
  await page.getByRole("button", { name: /^(Account|Compte)$/ }).click();
  await page.getByRole("menuitem", { name: /^(Import mail|Importer du courrier)$/ }).click();
  return page;
}

async function fill(page: Page, password: string) {
  const dialog = page.getByRole("dialog", { name: "Import mail from another account" });
  await dialog.getByRole("radio", { name: "Other (IMAP)" }).click();
  await dialog.getByLabel("Mail server").fill("localhost");
  await dialog.getByLabel("Port").fill(String(dovecot.imapsPort));
  await dialog.getByLabel("Email address").fill(IMAP_USER);
  await dialog.getByLabel("Password").fill(password);
  return dialog;
}

describe("mail import", () => {
  test("a refused sign-in is shown in the server's words", async () => {
    const page = await openImport();
    const dialog = await fill(page, "not the password");
    await dialog.getByRole("button", { name: "Start import" }).click();
    await dialog
      .getByRole("alert")
      .getByText(/refused the sign-in/)
      .waitFor();
  });

  test("imports the mail into its folders; a second run finds nothing new", async () => {
    const page = await openImport();
    const dialog = await fill(page, IMAP_PASSWORD);
    await dialog.getByRole("button", { name: "Start import" }).click();
    await dialog.getByText("Imported 4 messages.").waitFor({ timeout: 60_000 });
    expect(await dialog.getByLabel("Password").inputValue()).toBe("");
    expect(await dialog.getByLabel("Mail server").inputValue()).toBe("localhost");

    await dialog.getByLabel("Password").fill(IMAP_PASSWORD);
    await dialog.getByRole("button", { name: "Start import" }).click();
    await dialog.getByText("Imported 0 messages (4 already here).").waitFor({ timeout: 60_000 });
    await dialog.getByRole("button", { name: "Close" }).first().click();

    await page.goto(`${server.baseUrl}/mail`);
    const rows = page.locator(".mail-row:not(.mail-row--placeholder)");
    await rows.filter({ hasText: "Welcome to the old inbox" }).first().waitFor();
    await page.locator(".mail-folder__open").filter({ hasText: "Sent" }).first().click();
    await rows.filter({ hasText: "What I sent back then" }).first().waitFor();
    await page.locator(".mail-folder__open").filter({ hasText: "Travel" }).first().click();
    await rows.filter({ hasText: "Boarding pass" }).first().waitFor();
  });

  test("the import dialog speaks French", async () => {
    const page = await openImport("fr-FR");
    const dialog = page.getByRole("dialog", { name: "Importer le courrier d’un autre compte" });
    await dialog.getByRole("button", { name: "Lancer l’importation" }).waitFor();
    await dialog.getByRole("radio", { name: "Autre (IMAP)" }).waitFor();
  });
});
