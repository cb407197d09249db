// Temporary: screenshots of the changed screens (not committed).
import { randomBytes } from "node:crypto";
import type { Page } from "playwright-core";
import { describe, inject, test } from "vitest";
import { readDemoAccounts, type DemoAccount } from "../test-support/server";
import { browserForFile, submitSignIn } from "./support/browser";
import { deliver } from "./support/mail";

const baseUrl = inject("baseUrl");
const dataDir = inject("dataDir");
const browser = browserForFile();
const account = (email: string): DemoAccount =>
  readDemoAccounts(dataDir).find((a) => a.email === email)!;

async function open(user: DemoAccount, width: number, locale: string): Promise<Page> {
  const context = await browser.newContext({
    viewport: { width, height: 860 },
    locale,
    timezoneId: "UTC",
  });
  const page = await context.newPage();
  page.on("dialog", (d) => void d.accept());
  await submitSignIn(page, baseUrl, user);
  await page.waitForURL((url) => url.pathname === "/mail");
  await page.locator(".mail-row:not(.mail-row--placeholder)").first().waitFor();
  return page;
}

const fr = (locale: string) => locale.startsWith("fr");

describe("shots", () => {
  for (const locale of ["en-US", "fr-FR"])
    for (const width of [1400, 420])
      test(`${locale} ${width}`, async () => {
        const tag = `${locale}-${width}`;
        const subject = `Rapport ${randomBytes(3).toString("hex")} with a rather long subject line`;
        await deliver(baseUrl, account("dave@kiv.test"), "bob@kiv.test", subject, "Body.");
        const page = await open(account("bob@kiv.test"), width, locale);
        const row = page.locator(".mail-row").filter({ hasText: subject }).first();
        await row.locator(".mail-row__open").click();
        await page.getByRole("button", { name: fr(locale) ? "Transférer" : "Forward", exact: true }).first().click();
        await page.locator("section.compose").waitFor();
        await page.locator("section.compose .compose__quote button").click();
        await page.screenshot({ path: `/tmp/uia-shots/compose-forward-${tag}.png` });
        await page.keyboard.press("Escape");
        // Snoozed
        await row.waitFor();
        await page.getByRole("button", { name: fr(locale) ? "Mettre en attente" : "Snooze" }).first().click().catch(() => undefined);
        await page.getByRole("menuitem").nth(1).click().catch(() => undefined);
        await page.waitForTimeout(600);
        await page.screenshot({ path: `/tmp/uia-shots/toast-${tag}.png` });
        const snoozed = page.locator(".mail-folder__open").filter({ hasText: fr(locale) ? "En attente" : "Snoozed" }).first();
        if (width < 600) await page.locator(".mail-list__header button").first().click().catch(() => undefined);
        await snoozed.click().catch(() => undefined);
        await page.waitForTimeout(800);
        await page.screenshot({ path: `/tmp/uia-shots/snoozed-list-${tag}.png` });
        await page.locator(".mail-row").filter({ hasText: subject }).first().locator(".mail-row__open").click().catch(() => undefined);
        await page.waitForTimeout(800);
        await page.screenshot({ path: `/tmp/uia-shots/snoozed-reading-${tag}.png` });
        // Agenda guest
        const agenda = await open(account("dave@kiv.test"), width, locale);
        await agenda.getByRole("link", { name: fr(locale) ? "Agenda" : "Agenda" }).first().click();
        await agenda.waitForURL((u) => u.pathname === "/agenda");
        await agenda.getByRole("button", { name: fr(locale) ? "Nouvel événement" : "New event" }).click();
        const guests = agenda.getByLabel(fr(locale) ? "Invités" : "Guests");
        await guests.fill("ann@example.com, someone-with-a-very-long-name-without-domain");
        await guests.press("Tab");
        await agenda.screenshot({ path: `/tmp/uia-shots/agenda-guest-${tag}.png` });
      });
});
