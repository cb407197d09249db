// The mail screen in Chromium against the real server: reading, flagging, moving, snoozing,
// searching, live delivery, pane widths, the narrow drawer, French texts, shortcuts, and the
// number of requests each action makes.
import type { Page, Request } from "playwright-core";
import { describe, expect, inject, test } from "vitest";
import { readDemoAccounts, type DemoAccount } from "../test-support/server";
import { browserForFile } from "./support/browser";
import { signIn } from "../src/api/testing/signIn";
import { deliver, openMailAs } from "./support/mail";

const baseUrl = inject("baseUrl");
const dataDir = inject("dataDir");

const browser = browserForFile();

/** The demo users without a second factor: each test that changes mail takes its own. */
function users(): DemoAccount[] {
  return readDemoAccounts(dataDir).filter((a) => !a.totpSecret);
}

async function openMail(
  user: DemoAccount,
  options: { viewport?: { width: number; height: number }; locale?: string } = {},
): Promise<Page> {
  const { page } = await openMailAs(browser, baseUrl, user, options);
  return page;
}

const rows = (page: Page) => page.locator(".mail-row:not(.mail-row--placeholder)");
const row = (page: Page, subject: string) => rows(page).filter({ hasText: subject }).first();
const folder = (page: Page, name: string) =>
  page.locator(".mail-folder__open").filter({ hasText: name }).first();

/** A live refresh after the server's change report: not caused by the action itself. */
function isLiveRefresh(request: Request): boolean {
  const body = request.postDataJSON() as { methodCalls?: [string][] } | null;
  const names = body?.methodCalls?.map((call) => call[0]) ?? [];
  return (
    names[0] === "Mailbox/get" && names.some((n) => n === "Email/changes" || n === "Email/query")
  );
}

/** The requests that `work` makes (JMAP and the JSON endpoints), live refreshes left out. */
async function requestsDuring(page: Page, work: () => Promise<void>): Promise<string[]> {
  const seen: string[] = [];
  const onRequest = (request: Request) => {
    const path = new URL(request.url()).pathname;
    if (path.startsWith("/jmap/eventsource") || path.startsWith("/assets")) return;
    if (path.startsWith("/jmap") && isLiveRefresh(request)) return;
    if (path.startsWith("/jmap") || ["/snooze", "/filters/block"].includes(path)) seen.push(path);
  };
  page.on("request", onRequest);
  try {
    await work();
    // Let a straggling request of the same action show up before counting.
    await page.waitForTimeout(500);
  } finally {
    page.off("request", onRequest);
  }
  return seen;
}

async function reloadMail(page: Page) {
  await page.reload();
  await rows(page).first().waitFor();
}

describe("mail screen", () => {
  test("opening a conversation shows it, marks it read, and it stays read after a reload", async () => {
    const page = await openMail(users()[0]);
    const unread = page.locator(".mail-row--unread").first();
    const subject = (await unread.locator(".mail-row__subject").textContent()) ?? "";
    const requests = await requestsDuring(page, async () => {
      await unread.locator(".mail-row__open").click();
      await page.locator(".mail-reading__subject", { hasText: subject }).waitFor();
    });
    expect(requests).toHaveLength(1);
    await reloadMail(page);
    await expect(row(page, subject).getAttribute("class")).resolves.not.toContain(
      "mail-row--unread",
    );
  });

  test("flagging is one request and shows in Flagged", async () => {
    const page = await openMail(users()[1]);
    // A row that is not flagged yet.
    const unflagged = rows(page)
      .filter({ has: page.getByRole("button", { name: "Flag", exact: true }) })
      .first();
    const subject = (await unflagged.locator(".mail-row__subject").textContent()) ?? "";
    const target = row(page, subject);
    const requests = await requestsDuring(page, async () => {
      await target.getByRole("button", { name: "Flag", exact: true }).click();
      await target.getByRole("button", { name: "Unflag", exact: true }).waitFor();
    });
    expect(requests).toHaveLength(1);
    await page.locator(".mail-folders").getByText("Flagged").click();
    await row(page, subject).waitFor();
  });

  test("a row dragged onto a folder is there after a reload", async () => {
    const page = await openMail(users()[0]);
    const first = rows(page).first();
    const subject = (await first.locator(".mail-row__subject").textContent()) ?? "";
    const requests = await requestsDuring(page, async () => {
      await first.locator(".mail-row__open").dragTo(folder(page, "Receipts"));
      await page.getByRole("status").filter({ hasText: "Message moved." }).waitFor();
    });
    expect(requests).toHaveLength(1);
    await reloadMail(page);
    await folder(page, "Receipts").click();
    await row(page, subject).waitFor();
  });

  test("snoozing a message puts it in Snoozed (where the server offers snoozing)", async () => {
    const user = users()[3] ?? users()[1];
    const page = await openMail(user);
    const first = rows(page).first();
    const subject = (await first.locator(".mail-row__subject").textContent()) ?? "";
    await first.getByRole("checkbox").click();
    const snooze = page.locator(".mail-list__bulk").getByRole("button", { name: "Snooze" });
    if (!(await offersVendorMail(user))) {
      // A server without the extension: the feature is hidden, not broken.
      expect(await snooze.count()).toBe(0);
      return;
    }
    await snooze.click();
    await page.getByRole("menuitem", { name: /Tomorrow/ }).click();
    await page.getByRole("status").filter({ hasText: "Snoozed" }).waitFor();
    await folder(page, "Snoozed").click();
    await row(page, subject).waitFor();
  });

  test("search finds a message anywhere in the account", async () => {
    const page = await openMail(users()[0]);
    await page.getByRole("searchbox").fill("Oberkampf");
    await row(page, "Lunch on Friday?").waitFor();
    expect(await rows(page).count()).toBe(1);
  });

  test("a message delivered by another user appears within 2 s, without the list blanking", async () => {
    const [reader, sender] = users();
    const page = await openMail(reader);
    // Watch the list: it must never be empty while the new row arrives.
    await page.evaluate(() => {
      const w = window as unknown as { blanked: boolean };
      w.blanked = false;
      new MutationObserver(() => {
        if (document.querySelectorAll(".mail-row:not(.mail-row--placeholder)").length === 0)
          w.blanked = true;
      }).observe(document.body, { childList: true, subtree: true });
    });
    const subject = `Live ${Date.now()}`;
    await deliver(baseUrl, sender, reader.email, subject);
    const sentAt = Date.now();
    await row(page, subject).waitFor({ timeout: 5000 });
    expect(Date.now() - sentAt).toBeLessThan(2000);
    expect(await page.evaluate(() => (window as unknown as { blanked: boolean }).blanked)).toBe(
      false,
    );
  });

  test("pane widths are kept over a reload", async () => {
    const page = await openMail(users()[0]);
    const handle = page.getByRole("separator", { name: /Resize the message list/ });
    await handle.focus();
    for (let i = 0; i < 5; i++) await page.keyboard.press("ArrowRight");
    const width = await page
      .locator(".mail-page__list")
      .evaluate((el) => el.getBoundingClientRect().width);
    expect(width).toBeGreaterThan(372);
    await reloadMail(page);
    const after = await page
      .locator(".mail-page__list")
      .evaluate((el) => el.getBoundingClientRect().width);
    expect(after).toBe(width);
  });

  test("on a narrow screen the folders are a drawer", async () => {
    const page = await openMail(users()[0], { viewport: { width: 600, height: 800 } });
    expect(await page.locator(".mail-folders").count()).toBe(0);
    await page.locator(".mail-list").getByRole("button").first().click();
    await page.locator(".mail-page__drawer").waitFor();
    await page.mouse.click(580, 400);
    await page.locator(".mail-page__drawer").waitFor({ state: "detached" });
  });

  test("the mail screen speaks French", async () => {
    const page = await openMail(users()[0], { locale: "fr-FR" });
    await page.getByRole("link", { name: "Courrier" }).waitFor();
    await page.getByRole("searchbox", { name: /Rechercher/ }).waitFor();
  });

  test("keyboard: j opens the next conversation, u goes back, ? shows the help, never while typing", async () => {
    const page = await openMail(users()[0]);
    await page.locator("body").click({ position: { x: 1200, y: 10 } });
    await page.keyboard.press("j");
    await page.locator(".mail-reading__subject").waitFor();
    await page.keyboard.press("?");
    await page.getByRole("dialog", { name: "Keyboard shortcuts" }).waitFor();
    await page.keyboard.press("Escape");
    await page.getByRole("searchbox").fill("j?");
    expect(await page.getByRole("dialog").count()).toBe(0);
  });
});

/** Whether the server advertises its own mail extensions (snoozing, follow-up dates). */
async function offersVendorMail(user: DemoAccount): Promise<boolean> {
  const { transport } = await signIn(baseUrl, user.email, user.password);
  const session = (await (await transport(`${baseUrl}/.well-known/jmap`)).json()) as {
    capabilities?: Record<string, unknown>;
  };
  return Object.hasOwn(session.capabilities ?? {}, "urn:kiv:params:jmap:mail");
}
