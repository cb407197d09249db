// New-mail notifications in Chromium against the real server: the browser's Notifications API
// with the permission granted, each notification recorded by an init script as it is made.
import type { Page } from "playwright-core";
import { describe, expect, inject, test } from "vitest";
import { readDemoAccounts, type DemoAccount } from "../test-support/server";
import { browserForFile } from "./support/browser";
import { deliver, mailRows, openMailAs } from "./support/mail";

const baseUrl = inject("baseUrl");
const dataDir = inject("dataDir");

const browser = browserForFile();

interface Shown {
  title: string;
  body: string;
  tag: string;
}

/**
 * Records every Notification the page makes (the real one, made through a subclass) and lets
 * the test say whether the window has the focus.
 */
function recordNotifications() {
  const w = window as unknown as {
    shownNotifications: Notification[];
    windowFocused: boolean;
  };
  w.shownNotifications = [];
  w.windowFocused = true;
  const Real = window.Notification;
  window.Notification = class extends Real {
    constructor(title: string, options?: NotificationOptions) {
      super(title, options);
      w.shownNotifications.push(this);
    }
  } as typeof Notification;
  document.hasFocus = () => w.windowFocused;
}

async function openMail(user: DemoAccount, focused: boolean): Promise<Page> {
  const { context, page } = await openMailAs(browser, baseUrl, user, {
    permissions: ["notifications"],
  });
  await context.addInitScript(recordNotifications);
  await page.reload();
  await mailRows(page).first().waitFor();
  await page.evaluate((f) => {
    (window as unknown as { windowFocused: boolean }).windowFocused = f;
  }, focused);
  return page;
}

const shown = (page: Page) =>
  page.evaluate(() =>
    (window as unknown as { shownNotifications: Notification[] }).shownNotifications.map(
      (n): Shown => ({ title: n.title, body: n.body, tag: n.tag }),
    ),
  );

function users(): DemoAccount[] {
  return readDemoAccounts(dataDir).filter((a) => !a.totpSecret);
}

describe("new-mail notifications in a browser", () => {
  test("a message arriving in the Inbox while the window is not focused shows sender and subject; a click opens it", async () => {
    const [sender, reader] = users();
    const page = await openMail(reader, false);
    // The user looks at another folder meanwhile.
    await page.locator(".mail-folder__open").filter({ hasText: "Sent" }).first().click();
    const subject = `Ping ${Date.now()}`;
    await deliver(baseUrl, sender, reader.email, subject, "The secret text of the message.");
    await expect.poll(() => shown(page), { timeout: 5000 }).toHaveLength(1);
    const [notification] = await shown(page);
    expect(notification).toEqual({ title: expect.any(String), body: subject, tag: "new-mail" });
    expect(notification.title).not.toBe("");
    expect(JSON.stringify(notification)).not.toContain("secret");

    await page.evaluate(() =>
      (
        window as unknown as { shownNotifications: Notification[] }
      ).shownNotifications[0].dispatchEvent(new Event("click")),
    );
    await page.locator(".mail-reading__subject").filter({ hasText: subject }).waitFor();
    const inbox = page.locator(".mail-folder__open").filter({ hasText: "Inbox" }).first();
    expect(await inbox.getAttribute("aria-current")).toBe("page");
  });

  test.each([
    ["the window has the focus", true, null],
    ["the user turned them off", false, "off"],
  ])("none while %s", async (_, focused, setting) => {
    const [, , reader] = users();
    const sender = users()[0];
    // The reader's Inbox must show a row before the test begins, whatever ran before.
    await deliver(baseUrl, sender, reader.email, `Earlier ${Date.now()}`);
    const page = await openMail(reader, focused);
    if (setting !== null) {
      // The switch in the list's header, on while the permission is granted.
      const toggle = page.getByRole("button", { name: "Notify me of new mail" });
      expect(await toggle.getAttribute("aria-pressed")).toBe("true");
      await toggle.click();
      await expect.poll(() => toggle.getAttribute("aria-pressed")).toBe("false");
      expect(await page.evaluate(() => localStorage.getItem("kiv.notifications"))).toBe(setting);
    }
    const subject = `Quiet ${Date.now()}`;
    await deliver(baseUrl, sender, reader.email, subject);
    // The row arrives through the same refresh that would have announced it.
    await mailRows(page).filter({ hasText: subject }).first().waitFor({ timeout: 5000 });
    await page.waitForTimeout(300);
    expect(await shown(page)).toEqual([]);
  });
});
