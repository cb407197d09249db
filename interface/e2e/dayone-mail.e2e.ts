// A new user's first day with mail, in Chromium against the real server, mostly by keyboard:
// typing in the compose window moves no mail, line breaks reach the recipient, a draft opens
// again with all its fields (after Undo, after autosave, after a cancelled scheduled send),
// a forward dates its header in full, Snoozed and Scheduled say when, and move, archive, delete
// and block can be undone. Each flow reads what the recipient received through JMAP.
import { randomBytes } from "node:crypto";
import type { Page } from "playwright-core";
import { beforeAll, describe, expect, inject, test } from "vitest";
import { WorkspaceClient } from "../src/api/client";
import type { FullEmail } from "../src/api/messages";
import { signIn } from "../src/api/testing/signIn";
import { readDemoAccounts, type DemoAccount } from "../test-support/server";
import { browserForFile, submitSignIn } from "./support/browser";
import { deliver } from "./support/mail";
import { downloadAttachment, draftEmail, email, searchEmails } from "../src/mail/api/messages";

const baseUrl = inject("baseUrl");
const dataDir = inject("dataDir");
const browser = browserForFile();

function account(email: string): DemoAccount {
  const found = readDemoAccounts(dataDir).find((a) => a.email === email);
  if (!found) throw new Error(`no demo account ${email}`);
  return found;
}
const dave = () => account("dave@kiv.test");
const bob = () => account("bob@kiv.test");

beforeAll(async () => {
  await deliver(baseUrl, bob(), dave().email, "A first note for Dave");
  await deliver(baseUrl, dave(), bob().email, "A first note for Bob");
});

const unique = (what: string) => `${what} ${randomBytes(4).toString("hex")}`;
const compose = (page: Page) => page.locator("section.compose");
const row = (page: Page, subject: string) =>
  page.locator(".mail-row:not(.mail-row--placeholder)").filter({ hasText: subject }).first();
const folder = (page: Page, name: string) =>
  page.locator(".mail-folder__open").filter({ hasText: name }).first();
const editor = (page: Page) => compose(page).getByRole("textbox", { name: "Write your message…" });

/** The questions the page asked (confirm), answered yes. */
async function openMail(user: DemoAccount, questions: string[] = []): Promise<Page> {
  const context = await browser.newContext({
    viewport: { width: 1280, height: 860 },
    locale: "en-US",
    timezoneId: "UTC",
  });
  const page = await context.newPage();
  page.on("dialog", (dialog) => {
    questions.push(dialog.message());
    void dialog.accept();
  });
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
  where?: (m: FullEmail) => boolean,
): Promise<FullEmail | undefined> {
  for (const header of await searchEmails(client, `"${subject}"`)) {
    if (header.subject !== subject) continue;
    const full = await draftEmail(client, header.id);
    if (full && (!where || where(full))) return full;
  }
  return undefined;
}

async function waitForMessage(
  client: WorkspaceClient,
  subject: string,
  where?: (m: FullEmail) => boolean,
): Promise<FullEmail> {
  for (let i = 0; i < 100; i++) {
    const found = await findMessage(client, subject, where);
    if (found) return found;
    await new Promise((r) => setTimeout(r, 200));
  }
  throw new Error(`"${subject}" did not arrive`);
}

const plainText = (m: FullEmail) =>
  m.textBody
    .filter((p) => p.type === "text/plain" && p.partId !== null)
    .map((p) => m.bodyValues[p.partId as string]?.value ?? "")
    .join("\n");

async function roleBox(client: WorkspaceClient, role: string): Promise<string> {
  const found = (await client.mailboxes()).find((m) => m.role === role);
  if (!found) throw new Error(`no ${role} folder`);
  return found.id;
}

/** Fills To (and Cc) and the subject, then puts the caret in the body. */
async function address(
  page: Page,
  fields: { to: string[]; cc?: string[]; subject: string },
): Promise<void> {
  const win = compose(page);
  for (const to of fields.to) {
    await win.getByRole("combobox", { name: "To" }).fill(to);
    await page.keyboard.press("Enter");
  }
  if (fields.cc) {
    await win.getByRole("button", { name: "Cc", exact: true }).click();
    for (const cc of fields.cc) {
      await win.getByRole("combobox", { name: "Cc" }).fill(cc);
      await page.keyboard.press(",");
    }
  }
  await win.getByRole("textbox", { name: "Subject" }).fill(fields.subject);
  await editor(page).click();
}

const chips = (page: Page, label: string) =>
  compose(page)
    .locator(".compose__recipients")
    .filter({ has: page.getByRole("combobox", { name: label }) })
    .locator(".compose__chip")
    .evaluateAll((els) => els.map((e) => e.getAttribute("title")));

describe("day one with mail", () => {
  test("typing in the compose window moves no mail; Ctrl+Enter sends what was typed", async () => {
    const subject = unique("Plans for Monday");
    await deliver(baseUrl, dave(), bob().email, subject, "Shall we meet?");
    const reader = await clientFor(bob());
    const original = await waitForMessage(reader, subject);
    const inbox = await roleBox(reader, "inbox");

    const page = await openMail(bob());
    await row(page, subject).locator(".mail-row__open").click();
    await page.locator(".mail-reading__subject").filter({ hasText: subject }).waitFor();
    await page.getByRole("button", { name: "Reply", exact: true }).click();
    await compose(page).waitFor();
    // The defect's own steps: the quote's button has the focus, then letters are typed.
    await compose(page).getByRole("button", { name: "Show quoted text" }).click();
    await page.keyboard.type("see#sjk");
    // And on the editor's toolbar.
    await compose(page).getByRole("button", { name: "Bold" }).focus();
    await page.keyboard.type("e#s");
    await page.waitForTimeout(800);

    const after = await email(reader, original.id);
    expect(after?.mailboxIds).toEqual({ [inbox]: true });
    expect(after?.keywords.$flagged).toBeUndefined();
    expect(await page.locator(".mail-reading__subject").textContent()).toBe(subject);
    await row(page, subject).waitFor();
    expect(await page.getByRole("status").filter({ hasText: "moved" }).count()).toBe(0);

    await editor(page).click();
    await page.keyboard.type("Yes, see you there.");
    await page.keyboard.press("Control+Enter");
    await compose(page).waitFor({ state: "detached" });
    await page
      .getByRole("status")
      .filter({ hasText: "Message sent." })
      .waitFor({ timeout: 20_000 });

    const answer = await waitForMessage(await clientFor(dave()), `Re: ${subject}`);
    expect(plainText(answer)).toMatch(/^Yes, see you there\./);
    expect(answer.inReplyTo).toEqual(original.messageId);
  });

  test("the first line break reaches the recipient, and the reader shows it", async () => {
    const subject = unique("Two lines");
    const page = await openMail(dave());
    await page.getByRole("button", { name: "Compose" }).click();
    await address(page, { to: [bob().email], subject });
    await page.keyboard.type("Line one");
    await page.keyboard.press("Enter");
    await page.keyboard.type("Line two");
    await page.keyboard.press("Enter");
    await page.keyboard.press("Enter");
    await page.keyboard.type("Line four");
    // What the editor really writes, which the plain-text table of the unit tests starts from.
    expect(await editor(page).innerHTML()).toMatch(
      /^Line one<div>Line two<\/div><div><br><\/div><div>Line four<\/div>/,
    );
    await page.keyboard.press("Control+Enter");
    await page
      .getByRole("status")
      .filter({ hasText: "Message sent." })
      .waitFor({ timeout: 20_000 });

    const received = await waitForMessage(await clientFor(bob()), subject);
    expect(plainText(received)).toMatch(/^Line one\r?\nLine two\r?\n\r?\nLine four/);

    const reader = await openMail(bob());
    await row(reader, subject).locator(".mail-row__open").click();
    const body = reader.locator(".mail-card__text").first();
    expect(await body.innerText()).toMatch(/^Line one\r?\nLine two\r?\n\r?\nLine four/);
  });

  test("a draft after Undo opens again with every field, and sending it removes the draft", async () => {
    const subject = unique("Budget draft");
    const file = randomBytes(20 * 1024);
    const page = await openMail(dave());
    await page.getByRole("button", { name: "Compose" }).click();
    await address(page, { to: [bob().email], cc: ["alice@kiv.test"], subject });
    await page.keyboard.type("First line");
    await page.keyboard.press("Enter");
    await page.keyboard.type("Second line");
    await compose(page)
      .getByTestId("compose-file-input")
      .setInputFiles({ name: "budget.bin", mimeType: "application/octet-stream", buffer: file });
    await compose(page).locator(".compose__file").filter({ hasText: "budget.bin" }).waitFor();
    await page.keyboard.press("Control+Enter");
    await page.locator(".mail-undo-toast").getByRole("button", { name: "Undo" }).click();
    await page.getByRole("status").filter({ hasText: "your message is in Drafts" }).waitFor();

    await folder(page, "Drafts").click();
    // By keyboard: the row's own button, then Enter.
    await row(page, subject).locator(".mail-row__open").focus();
    await page.keyboard.press("Enter");
    const win = compose(page);
    await page.getByRole("dialog", { name: "Draft" }).waitFor();
    expect(await chips(page, "To")).toEqual([bob().email]);
    expect(await chips(page, "Cc")).toEqual(["alice@kiv.test"]);
    expect(await win.getByRole("textbox", { name: "Subject" }).inputValue()).toBe(subject);
    expect(await editor(page).innerText()).toMatch(/^First line\nSecond line/);
    await win.locator(".compose__file").filter({ hasText: "budget.bin" }).waitFor();
    expect(await page.locator(".mail-reading__toolbar").count()).toBe(0);

    await win.getByRole("textbox", { name: "Subject" }).fill(`${subject} v2`);
    await page.keyboard.press("Control+Enter");
    await page
      .getByRole("status")
      .filter({ hasText: "Message sent." })
      .waitFor({ timeout: 20_000 });

    const bobs = await clientFor(bob());
    const received = await waitForMessage(bobs, `${subject} v2`);
    expect(received.cc?.map((a) => a.email)).toEqual(["alice@kiv.test"]);
    expect(plainText(received)).toMatch(/^First line\r?\nSecond line/);
    const part = received.attachments.find((a) => a.name === "budget.bin");
    const bytes = Buffer.from(
      await (await downloadAttachment(bobs, part!.blobId, part!.name)).arrayBuffer(),
    );
    expect(bytes.equals(file)).toBe(true);
    // Nothing of it is left in Drafts.
    const writer = await clientFor(dave());
    const drafts = await roleBox(writer, "drafts");
    for (const name of [subject, `${subject} v2`])
      expect(await findMessage(writer, name, (m) => m.mailboxIds[drafts] === true)).toBeUndefined();
    await row(page, subject).waitFor({ state: "detached" });
  });

  test("an autosaved reply closed with Escape opens again as a reply and answers the thread", async () => {
    const subject = unique("Venue question");
    await deliver(baseUrl, dave(), bob().email, subject, "Which room?");
    const bobs = await clientFor(bob());
    const original = await waitForMessage(bobs, subject);

    const questions: string[] = [];
    const page = await openMail(bob(), questions);
    await row(page, subject).locator(".mail-row__open").click();
    await page.getByRole("button", { name: "Reply", exact: true }).click();
    await editor(page).waitFor();
    await page.keyboard.type("Room 4");
    await compose(page).getByText("Draft saved").waitFor({ timeout: 10_000 });
    await page.keyboard.press("Escape");
    await compose(page).waitFor({ state: "detached" });
    expect(questions).toEqual(["Close this message? What you wrote stays in Drafts."]);

    await folder(page, "Drafts").click();
    await row(page, `Re: ${subject}`).locator(".mail-row__open").click();
    await page.getByRole("dialog", { name: "Draft" }).waitFor();
    expect(await chips(page, "To")).toEqual([dave().email]);
    expect(await editor(page).innerText()).toMatch(/^Room 4/);
    // An unchanged draft closes without a question and stays.
    await page.keyboard.press("Escape");
    await compose(page).waitFor({ state: "detached" });
    expect(questions).toHaveLength(1);
    await row(page, `Re: ${subject}`).locator(".mail-row__open").click();
    await page.getByRole("dialog", { name: "Draft" }).waitFor();
    await editor(page).click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type(", second floor.");
    await page.keyboard.press("Control+Enter");
    await page
      .getByRole("status")
      .filter({ hasText: "Message sent." })
      .waitFor({ timeout: 20_000 });

    const answer = await waitForMessage(await clientFor(dave()), `Re: ${subject}`);
    expect(plainText(answer)).toMatch(/^Room 4, second floor\./);
    expect(answer.inReplyTo).toEqual(original.messageId);
    expect(answer.references).toEqual(original.messageId);
    expect(answer.threadId).toBeDefined();
  });

  test("a scheduled send says when it goes out, and once cancelled opens again as a draft", async () => {
    const subject = unique("Weekly report");
    const page = await openMail(dave());
    await page.getByRole("button", { name: "Compose" }).click();
    await address(page, { to: [bob().email], subject });
    await page.keyboard.type("Numbers attached soon.");
    await compose(page).getByRole("button", { name: "Schedule send" }).click();
    await page.getByRole("menuitem", { name: /Tomorrow morning/ }).click();
    await page.getByRole("status").filter({ hasText: "Send scheduled for" }).waitFor();

    await folder(page, "Scheduled").click();
    const scheduled = row(page, subject);
    await expect.poll(() => scheduled.locator(".mail-row__wait").textContent()).toMatch(/^Sends /);
    await scheduled.locator(".mail-row__open").click();
    await expect
      .poll(() => page.getByRole("note").textContent())
      .toMatch(/^Scheduled: goes out on \w+day, \w+ \d+, \d{4} at 8:00 AM\.$/);

    await page.getByRole("button", { name: "More actions" }).click();
    await page.getByRole("menuitem", { name: "Cancel send" }).click();
    await page.getByRole("status").filter({ hasText: "back in Drafts" }).waitFor();
    await folder(page, "Drafts").click();
    await row(page, subject).locator(".mail-row__open").click();
    await page.getByRole("dialog", { name: "Draft" }).waitFor();
    expect(await chips(page, "To")).toEqual([bob().email]);
    expect(await editor(page).innerText()).toMatch(/^Numbers attached soon\./);
  });

  test("a forwarded header dates the message in full, in the sender's language", async () => {
    const subject = unique("Invoice 12");
    await deliver(baseUrl, dave(), bob().email, subject, "Here it is.");
    const page = await openMail(bob());
    await row(page, subject).locator(".mail-row__open").click();
    await page.getByRole("button", { name: "Forward", exact: true }).click();
    await address(page, { to: ["alice@kiv.test"], subject: `Fwd: ${subject}` });
    await page.keyboard.type("FYI");
    await compose(page).getByRole("button", { name: "Show quoted text" }).click();
    const dateLine = /Date: \w+day, \w+ \d+, \d{4} at \d{1,2}:\d\d [AP]M/;
    expect(await compose(page).locator(".compose__quote pre").textContent()).toMatch(dateLine);
    await page.keyboard.press("Control+Enter");
    await page
      .getByRole("status")
      .filter({ hasText: "Message sent." })
      .waitFor({ timeout: 20_000 });
    const received = await waitForMessage(
      await clientFor(account("alice@kiv.test")),
      `Fwd: ${subject}`,
    );
    expect(plainText(received)).toMatch(dateLine);
  });

  test("archive, delete and block are undone from the toast or with z, exactly", async () => {
    const subjects = [unique("Keep me"), unique("Bin me"), unique("Pest")];
    for (const subject of subjects) await deliver(baseUrl, dave(), bob().email, subject);
    const bobs = await clientFor(bob());
    const inbox = await roleBox(bobs, "inbox");
    const [kept, binned] = await Promise.all(
      subjects.slice(0, 2).map((s) => waitForMessage(bobs, s)),
    );

    const page = await openMail(bob());
    // Archive with e, undo with z.
    await row(page, subjects[0]).locator(".mail-row__open").click();
    await page.keyboard.press("e");
    await page.getByRole("status").filter({ hasText: "Message moved." }).waitFor();
    await row(page, subjects[0]).waitFor({ state: "detached" });
    await page.keyboard.press("z");
    await page.getByRole("status").filter({ hasText: "Change undone." }).waitFor();
    await row(page, subjects[0]).waitFor();
    expect((await email(bobs, kept.id))?.mailboxIds).toEqual({ [inbox]: true });

    // Delete with #, undo from the toast's button.
    await row(page, subjects[1]).locator(".mail-row__open").click();
    await page.keyboard.press("#");
    await page.getByRole("status").getByRole("button", { name: "Undo" }).click();
    await page.getByRole("status").filter({ hasText: "Change undone." }).waitFor();
    expect((await email(bobs, binned.id))?.mailboxIds).toEqual({ [inbox]: true });

    // Block, then undo: Dave's next message arrives in the Inbox again.
    await row(page, subjects[2]).locator(".mail-row__open").click();
    await page.getByRole("button", { name: "More actions" }).click();
    await page.getByRole("menuitem", { name: /^Block / }).click();
    await page.getByRole("status").getByRole("button", { name: "Undo" }).click();
    await page.getByRole("status").filter({ hasText: "Change undone." }).waitFor();
    const after = unique("After the block");
    await deliver(baseUrl, dave(), bob().email, after);
    const arrived = await waitForMessage(bobs, after);
    expect(arrived.mailboxIds).toEqual({ [inbox]: true });
  });

  test("writing from a shared mailbox shows the address the mail leaves from", async () => {
    // Bob lets Alice read and answer his mail (the demo's own sharing).
    const subject = unique("From Bob's desk");
    const page = await openMail(account("alice@kiv.test"));
    await expect(compose(page).count()).resolves.toBe(0);
    await page.getByRole("button", { name: "Compose" }).click();
    expect(await compose(page).getByTestId("compose-from").textContent()).toBe("alice@kiv.test");
    await page.keyboard.press("Escape");
    const shared = page.locator(".mail-folders__shared");
    await shared.locator(".mail-folder__open").filter({ hasText: "Inbox" }).first().click();
    await page.getByRole("button", { name: "Compose" }).click();
    expect(await compose(page).getByTestId("compose-from").textContent()).toBe(bob().email);
    await compose(page).getByRole("combobox", { name: "To" }).fill(dave().email);
    await page.keyboard.press("Enter");
    await compose(page).getByRole("textbox", { name: "Subject" }).fill(subject);
    await page.keyboard.press("Control+Enter");
    await page
      .getByRole("status")
      .filter({ hasText: "Message sent." })
      .waitFor({ timeout: 20_000 });
    const received = await waitForMessage(await clientFor(dave()), subject);
    expect(received.from?.map((a) => a.email)).toEqual([bob().email]);
  });

  test("Snoozed says when each message comes back", async () => {
    const subject = unique("Later please");
    await deliver(baseUrl, dave(), bob().email, subject);
    const page = await openMail(bob());
    await row(page, subject).locator(".mail-row__open").click();
    await page
      .locator(".mail-reading__toolbar")
      .getByRole("button", { name: "Snooze", exact: true })
      .click();
    await page.getByRole("menuitem", { name: /Tomorrow/ }).click();
    await page.getByRole("status").filter({ hasText: "Snoozed" }).waitFor();
    await folder(page, "Snoozed").click();
    await expect
      .poll(() => row(page, subject).locator(".mail-row__wait").textContent())
      .toMatch(/^Back \w{3}, \w{3} \d+, 08:00 AM$/);
    await row(page, subject).locator(".mail-row__open").click();
    await expect
      .poll(() => page.getByRole("note").textContent())
      .toMatch(/^Snoozed: comes back to its folder on \w+day, \w+ \d+, \d{4} at 8:00 AM\.$/);
  });
});
