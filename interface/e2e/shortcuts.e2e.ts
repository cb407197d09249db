// The mail screen's keyboard shortcuts in Chromium against the real server: every key of the
// help sheet, each on messages delivered for this test alone.
import type { Page } from "playwright-core";
import { describe, expect, inject, test } from "vitest";
import { readDemoAccounts, type DemoAccount } from "../test-support/server";
import { browserForFile } from "./support/browser";
import { deliver, mailRows, openMailAs } from "./support/mail";

const baseUrl = inject("baseUrl");
const dataDir = inject("dataDir");

const browser = browserForFile();

const row = (page: Page, subject: string) => mailRows(page).filter({ hasText: subject }).first();
const reading = (page: Page) => page.locator(".mail-reading__subject");

/** What a case starts from: three fresh conversations, the middle one open. */
interface Start {
  page: Page;
  subjects: [string, string, string];
}

interface ShortcutCase {
  name: string;
  keys: string[];
  /** Whether a conversation is open before the keys are pressed. */
  open?: boolean;
  expect: (start: Start) => Promise<void>;
}

const CASES: ShortcutCase[] = [
  {
    name: "j opens the next (older) conversation",
    keys: ["j"],
    expect: async ({ page, subjects }) => {
      await reading(page).filter({ hasText: subjects[0] }).waitFor();
    },
  },
  {
    name: "k opens the previous (newer) conversation",
    keys: ["k"],
    expect: async ({ page, subjects }) => {
      await reading(page).filter({ hasText: subjects[2] }).waitFor();
    },
  },
  {
    name: "u goes back to the list, o opens the first conversation",
    keys: ["u"],
    expect: async ({ page }) => {
      await page.getByText("Select a message to read it.").waitFor();
      const first =
        (await mailRows(page).first().locator(".mail-row__subject").textContent()) ?? "";
      await page.keyboard.press("o");
      await reading(page).filter({ hasText: first }).waitFor();
    },
  },
  {
    name: "Enter opens the first conversation when none is open",
    keys: ["Enter"],
    open: false,
    expect: async ({ page }) => {
      const first =
        (await mailRows(page).first().locator(".mail-row__subject").textContent()) ?? "";
      await reading(page).filter({ hasText: first }).waitFor();
    },
  },
  {
    name: "e archives the open conversation",
    keys: ["e"],
    expect: async ({ page, subjects }) => {
      await row(page, subjects[1]).waitFor({ state: "detached" });
      await page.locator(".mail-folder__open").filter({ hasText: "Archive" }).first().click();
      await row(page, subjects[1]).waitFor();
    },
  },
  {
    name: "# deletes the open conversation",
    keys: ["#"],
    expect: async ({ page, subjects }) => {
      await row(page, subjects[1]).waitFor({ state: "detached" });
      await page.locator(".mail-folder__open").filter({ hasText: "Trash" }).first().click();
      await row(page, subjects[1]).waitFor();
    },
  },
  {
    name: "s stars the open conversation, and again takes the star away",
    keys: ["s"],
    expect: async ({ page, subjects }) => {
      const target = row(page, subjects[1]);
      await target.getByRole("button", { name: "Unflag", exact: true }).waitFor();
      await page.keyboard.press("s");
      await target.getByRole("button", { name: "Flag", exact: true }).waitFor();
    },
  },
  {
    name: "Shift+U marks it unread, Shift+I read again",
    keys: ["Shift+U"],
    expect: async ({ page, subjects }) => {
      const target = row(page, subjects[1]);
      await expect.poll(() => target.getAttribute("class")).toContain("mail-row--unread");
      await page.keyboard.press("Shift+I");
      await expect.poll(() => target.getAttribute("class")).not.toContain("mail-row--unread");
    },
  },
  {
    name: "x ticks the open conversation for the bulk bar",
    keys: ["x"],
    expect: async ({ page, subjects }) => {
      await expect
        .poll(() => row(page, subjects[1]).getByRole("checkbox").getAttribute("aria-checked"))
        .toBe("true");
      await page.locator(".mail-list__bulk").waitFor();
    },
  },
  {
    name: "/ puts the focus in the search field, where keys are typed, not obeyed",
    keys: ["/", "j", "e"],
    expect: async ({ page, subjects }) => {
      await expect.poll(() => page.getByRole("searchbox").inputValue()).toBe("je");
      // Neither j nor e acted: the same conversation is open.
      expect(await reading(page).textContent()).toBe(subjects[1]);
    },
  },
  {
    name: "? shows the help sheet in the user's language",
    keys: ["?"],
    expect: async ({ page }) => {
      const sheet = page.getByRole("dialog", { name: "Keyboard shortcuts" });
      await sheet.waitFor();
      await page.keyboard.press("Escape");
      await sheet.waitFor({ state: "detached" });
    },
  },
];

/** The demo users without a second factor, taken in turn so that each case has fresh mail. */
function users(): DemoAccount[] {
  return readDemoAccounts(dataDir).filter((a) => !a.totpSecret);
}

describe("keyboard shortcuts", () => {
  test.each(CASES.map((c, i) => [c.name, c, i] as const))("%s", async (_, shortcut, index) => {
    const all = users();
    const reader = all[index % all.length];
    const sender = all[(index + 1) % all.length];
    const stamp = `${Date.now()}-${index}`;
    const subjects: [string, string, string] = [
      `Keys one ${stamp}`,
      `Keys two ${stamp}`,
      `Keys three ${stamp}`,
    ];
    // Delivered oldest first, so that the list shows three, two, one from the top.
    for (const subject of subjects) await deliver(baseUrl, sender, reader.email, subject);
    const { page } = await openMailAs(browser, baseUrl, reader);
    await row(page, subjects[2]).waitFor();
    if (shortcut.open !== false) {
      await row(page, subjects[1]).locator(".mail-row__open").click();
      await reading(page).filter({ hasText: subjects[1] }).waitFor();
    }
    // Keys go to the page, not to a focused control.
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    for (const key of shortcut.keys) await page.keyboard.press(key);
    await shortcut.expect({ page, subjects });
  });
});
