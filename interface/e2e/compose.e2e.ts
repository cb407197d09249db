// Writing and sending in Chromium against the real server: a message with an attachment reaches
// another user's open inbox intact, undo leaves it in Drafts and delivers nothing, a forward
// carries the files along without uploading them again, reply all picks the right people, a
// large file travels as a transfer link, and the window speaks French.
import { randomBytes } from "node:crypto";
import type { Page } from "playwright-core";
import { beforeAll, describe, expect, inject, test } from "vitest";
import { WorkspaceClient } from "../src/api/client";
import type { FullEmail } from "../src/api/messages";
import { signIn } from "../src/api/testing/signIn";
import { readDemoAccounts, type DemoAccount } from "../test-support/server";
import { browserForFile, submitSignIn } from "./support/browser";
import { deliver } from "./support/mail";
import { downloadAttachment, email, searchEmails } from "../src/mail/api/messages";

const baseUrl = inject("baseUrl");
const dataDir = inject("dataDir");

const browser = browserForFile();

function account(email: string): DemoAccount {
  const found = readDemoAccounts(dataDir).find((a) => a.email === email);
  if (!found) throw new Error(`no demo account ${email}`);
  return found;
}
// Dave writes, Bob reads; Alice is copied.
const dave = () => account("dave@kiv.test");
const bob = () => account("bob@kiv.test");

// The mail screen is ready once its list shows a row: one message each, so that this file does
// not depend on others having written to Dave and Bob first.
beforeAll(async () => {
  await deliver(baseUrl, bob(), dave().email, "A note to start with");
  await deliver(baseUrl, dave(), bob().email, "A note to start with");
});

async function openMail(user: DemoAccount, locale = "en-US"): Promise<Page> {
  const context = await browser.newContext({ viewport: { width: 1280, height: 860 }, locale });
  const page = await context.newPage();
  page.on("dialog", (dialog) => void dialog.accept());
  await submitSignIn(page, baseUrl, user);
  await page.waitForURL((url) => url.pathname === "/mail");
  await page.locator(".mail-row:not(.mail-row--placeholder)").first().waitFor();
  return page;
}

async function clientFor(user: DemoAccount): Promise<WorkspaceClient> {
  const { transport } = await signIn(baseUrl, user.email, user.password);
  return new WorkspaceClient(transport, baseUrl);
}

async function findMessage(
  client: WorkspaceClient,
  subject: string,
): Promise<FullEmail | undefined> {
  const found = (await searchEmails(client, `"${subject}"`)).find((m) => m.subject === subject);
  return found && (await email(client, found.id));
}

async function waitForMessage(client: WorkspaceClient, subject: string): Promise<FullEmail> {
  for (let i = 0; i < 100; i++) {
    const found = await findMessage(client, subject);
    if (found) return found;
    await new Promise((r) => setTimeout(r, 200));
  }
  throw new Error(`"${subject}" did not arrive`);
}

async function bytesOf(client: WorkspaceClient, blobId: string, name: string): Promise<Buffer> {
  return Buffer.from(await (await downloadAttachment(client, blobId, name)).arrayBuffer());
}

const unique = (what: string) => `${what} ${randomBytes(4).toString("hex")}`;
const dialog = (page: Page) => page.locator("section.compose");

async function write(
  page: Page,
  fields: { to?: string[]; cc?: string[]; subject: string; body: string },
): Promise<void> {
  const win = dialog(page);
  for (const address of fields.to ?? []) {
    await win.getByRole("combobox", { name: "To" }).fill(address);
    await win.getByRole("combobox", { name: "To" }).press("Enter");
  }
  if (fields.cc) {
    await win.getByRole("button", { name: "Cc", exact: true }).click();
    for (const address of fields.cc) {
      await win.getByRole("combobox", { name: "Cc" }).fill(address);
      await win.getByRole("combobox", { name: "Cc" }).press(",");
    }
  }
  await win.getByRole("textbox", { name: "Subject" }).fill(fields.subject);
  await win.getByRole("textbox", { name: "Write your message…" }).click();
  await page.keyboard.type(fields.body);
}

async function attach(page: Page, name: string, bytes: Buffer): Promise<void> {
  await dialog(page)
    .getByTestId("compose-file-input")
    .setInputFiles({ name, mimeType: "application/octet-stream", buffer: bytes });
}

describe("sending", () => {
  test("a message with an attachment reaches another user's open inbox, bytes intact", async () => {
    const subject = unique("Quarterly figures");
    const file = randomBytes(300 * 1024);
    const inbox = await openMail(bob());
    const page = await openMail(dave());
    await page.getByRole("button", { name: "Compose" }).click();
    await write(page, { to: ["bob@kiv.test"], subject, body: "The numbers are attached." });
    await attach(page, "figures.bin", file);
    await dialog(page).locator(".compose__file").filter({ hasText: "figures.bin" }).waitFor();
    await dialog(page).getByRole("button", { name: "Send", exact: true }).click();

    const undo = page.locator(".mail-undo-toast");
    await undo.getByText("Sending…").waitFor();
    await expect(dialog(page).count()).resolves.toBe(0);
    await page
      .getByRole("status")
      .filter({ hasText: "Message sent." })
      .waitFor({ timeout: 20_000 });

    await inbox
      .locator(".mail-row")
      .filter({ hasText: subject })
      .first()
      .waitFor({ timeout: 20_000 });
    const reader = await clientFor(bob());
    const received = await waitForMessage(reader, subject);
    expect(received.from?.[0]?.email).toBe("dave@kiv.test");
    const part = received.attachments.find((a) => a.name === "figures.bin");
    expect(part).toBeDefined();
    expect((await bytesOf(reader, part!.blobId, part!.name)).equals(file)).toBe(true);
  });

  test("undo within five seconds leaves the message in Drafts and delivers nothing", async () => {
    const subject = unique("Second thoughts");
    const page = await openMail(dave());
    await page.getByRole("button", { name: "Compose" }).click();
    await write(page, { to: ["bob@kiv.test"], subject, body: "Maybe not." });
    await dialog(page).getByRole("button", { name: "Send", exact: true }).click();
    await page.locator(".mail-undo-toast").getByRole("button", { name: "Undo" }).click();
    await page
      .getByRole("status")
      .filter({ hasText: "Send undone — your message is in Drafts." })
      .waitFor();

    const writer = await clientFor(dave());
    const drafts = (await writer.mailboxes()).find((m) => m.role === "drafts");
    const draft = await findMessage(writer, subject);
    expect(draft?.mailboxIds[drafts!.id]).toBe(true);
    expect(draft?.keywords.$draft).toBe(true);
    // Well past the undo window: still nothing for Bob.
    await page.waitForTimeout(6500);
    expect(await findMessage(await clientFor(bob()), subject)).toBeUndefined();
  });

  test("reply all answers the sender and the copied, leaving the user out", async () => {
    const subject = unique("Team lunch");
    const writer = await clientFor(dave());
    const drafts = (await writer.mailboxes()).find((m) => m.role === "drafts")!;
    const id = await writer.createDraft({
      mailboxId: drafts.id,
      from: { name: "Dave Moreau", email: "dave@kiv.test" },
      to: [{ name: "Bob Dupont", email: "bob@kiv.test" }],
      cc: [{ name: "Alice Martin", email: "alice@kiv.test" }],
      subject,
      bodyText: "Where shall we go?",
    });
    await writer.submitEmail(id, "dave@kiv.test", ["bob@kiv.test", "alice@kiv.test"]);

    const page = await openMail(bob());
    const row = page.locator(".mail-row").filter({ hasText: subject }).first();
    await row.waitFor({ timeout: 20_000 });
    await row.click();
    await page.getByRole("button", { name: "Reply all" }).first().click();
    const win = dialog(page);
    await win.waitFor();
    const chips = async (label: string) =>
      win
        .locator(".compose__recipients")
        .filter({ has: page.getByRole("combobox", { name: label }) })
        .locator(".compose__chip")
        .evaluateAll((els) => els.map((e) => e.getAttribute("title")));
    expect(await chips("To")).toEqual(["dave@kiv.test"]);
    expect(await chips("Cc")).toEqual(["alice@kiv.test"]);
    await expect(win.getByRole("textbox", { name: "Subject" }).inputValue()).resolves.toBe(
      `Re: ${subject}`,
    );
  });

  test("a forward carries the source's attachments without uploading them again", async () => {
    const subject = unique("Signed contract");
    const file = randomBytes(64 * 1024);
    const writer = await clientFor(dave());
    const drafts = (await writer.mailboxes()).find((m) => m.role === "drafts")!;
    const blob = await writer.uploadFile({
      bytes: new Blob([new Uint8Array(file)]),
      type: "application/pdf",
      name: "contract.pdf",
    });
    const id = await writer.createDraft({
      mailboxId: drafts.id,
      from: { name: null, email: "dave@kiv.test" },
      to: [{ name: null, email: "bob@kiv.test" }],
      subject,
      bodyText: "Signed.",
      attachments: [{ blobId: blob.blobId, type: "application/pdf", name: "contract.pdf" }],
    });
    await writer.submitEmail(id, "dave@kiv.test", ["bob@kiv.test"]);

    const page = await openMail(bob());
    const uploads: string[] = [];
    page.on("request", (r) => {
      const path = new URL(r.url()).pathname;
      if (path.startsWith("/jmap/upload") || path.startsWith("/share/upload")) uploads.push(path);
    });
    const row = page.locator(".mail-row").filter({ hasText: subject }).first();
    await row.waitFor({ timeout: 20_000 });
    await row.click();
    await page.getByRole("button", { name: "Forward", exact: true }).first().click();
    const win = dialog(page);
    await win.locator(".compose__file").filter({ hasText: "contract.pdf" }).waitFor();
    await win.getByRole("combobox", { name: "To" }).fill("dave@kiv.test");
    await win.getByRole("combobox", { name: "To" }).press("Enter");
    await win.getByRole("button", { name: "Send", exact: true }).click();
    await page
      .getByRole("status")
      .filter({ hasText: "Message sent." })
      .waitFor({ timeout: 20_000 });
    expect(uploads).toEqual([]);

    const forwarded = await waitForMessage(writer, `Fwd: ${subject}`);
    const part = forwarded.attachments.find((a) => a.name === "contract.pdf");
    expect(part).toBeDefined();
    expect((await bytesOf(writer, part!.blobId, part!.name)).equals(file)).toBe(true);
  });

  test("a file over 25 MiB travels as a transfer link that downloads intact", async () => {
    const subject = unique("Raw footage");
    const file = randomBytes(26_214_400 + 1);
    const page = await openMail(dave());
    await page.getByRole("button", { name: "Compose" }).click();
    await write(page, { to: ["bob@kiv.test"], subject, body: "Too big to attach." });
    await attach(page, "footage.bin", file);
    const chip = dialog(page).locator(".compose__file--link").filter({ hasText: "footage.bin" });
    await chip.waitFor({ timeout: 60_000 });
    await dialog(page).getByRole("button", { name: "Send", exact: true }).click();
    await page
      .getByRole("status")
      .filter({ hasText: "Message sent." })
      .waitFor({ timeout: 20_000 });

    const received = await waitForMessage(await clientFor(bob()), subject);
    expect(received.attachments).toEqual([]);
    const text = Object.values(received.bodyValues)
      .map((v) => v.value)
      .join("\n");
    const url = /footage\.bin \([^)]*\) — (\S+)/.exec(text)?.[1];
    expect(url).toBeDefined();
    const download = await fetch(url!);
    expect(download.ok).toBe(true);
    expect(Buffer.from(await download.arrayBuffer()).equals(file)).toBe(true);
  });

  test("signing out during the undo window sends the message first", async () => {
    const subject = unique("Before I go");
    const page = await openMail(dave());
    await page.getByRole("button", { name: "Compose" }).click();
    await write(page, { to: ["bob@kiv.test"], subject, body: "Off for the day." });
    await dialog(page).getByRole("button", { name: "Send", exact: true }).click();
    await page.locator(".mail-undo-toast").waitFor();
    await page.getByRole("button", { name: "Account" }).click();
    await page.getByRole("menuitem", { name: "Sign out" }).click();
    await page.waitForURL((url) => url.pathname === "/login");
    const received = await waitForMessage(await clientFor(bob()), subject);
    expect(received.from?.[0]?.email).toBe("dave@kiv.test");
  });

  test("closing the window during the undo window asks first; staying lets the message go", async () => {
    const subject = unique("Still here");
    const page = await openMail(dave());
    await page.getByRole("button", { name: "Compose" }).click();
    await write(page, { to: ["bob@kiv.test"], subject, body: "Not leaving yet." });
    await dialog(page).getByRole("button", { name: "Send", exact: true }).click();
    await page.locator(".mail-undo-toast").waitFor();
    page.removeAllListeners("dialog");
    const asked = page.waitForEvent("dialog");
    await page.close({ runBeforeUnload: true });
    const question = await asked;
    expect(question.type()).toBe("beforeunload");
    await question.dismiss();
    expect(page.isClosed()).toBe(false);
    const received = await waitForMessage(await clientFor(bob()), subject);
    expect(received.from?.[0]?.email).toBe("dave@kiv.test");
  });

  test("bad input gets a clear line and blocks sending", async () => {
    const page = await openMail(dave());
    await page.getByRole("button", { name: "Compose" }).click();
    const win = dialog(page);
    await win.getByRole("button", { name: "Send", exact: true }).click();
    await win.getByRole("alert").filter({ hasText: "Add at least one recipient." }).waitFor();
    await win.getByRole("combobox", { name: "To" }).fill("bob@@kiv.test");
    await win.getByRole("combobox", { name: "To" }).press("Enter");
    await win.locator(".compose__chip--invalid").waitFor();
    await win.getByRole("button", { name: "Send", exact: true }).click();
    await win.getByRole("alert").filter({ hasText: "Some addresses are not valid." }).waitFor();
  });
});

describe("French", () => {
  test("the window and its messages speak French", async () => {
    const page = await openMail(dave(), "fr-FR");
    await page.getByRole("button", { name: "Nouveau message" }).click();
    const win = page.getByRole("dialog", { name: "Nouveau message" });
    await win.waitFor();
    await win.getByRole("button", { name: "Envoyer", exact: true }).click();
    await win.getByRole("alert").filter({ hasText: "Ajoutez au moins un destinataire." }).waitFor();
  });
});
