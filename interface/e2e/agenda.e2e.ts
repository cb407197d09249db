// The agenda in Chromium against the real server, on a fixed clock in Paris: a weekly event with
// a guest across the change to summer time, the invitation in the guest's Inbox, the guest's
// acceptance, one occurrence changed, moving the series, deleting it after the question (the
// guest's open agenda following each change by itself), and the French texts.
import type { Page } from "playwright-core";
import { describe, expect, inject, test } from "vitest";
import { WorkspaceClient } from "../src/api/client";
import { signIn } from "../src/api/testing/signIn";
import { readDemoAccounts, type DemoAccount } from "../test-support/server";
import { browserForFile, submitSignIn } from "./support/browser";
import { searchEmails } from "../src/mail/api/messages";

const baseUrl = inject("baseUrl");
const dataDir = inject("dataDir");

// Wednesday 4 March 2026, 10:00 in Paris; summer time starts on Sunday 29 March.
const NOW = new Date("2026-03-04T10:00:00+01:00");
const TITLE = "Weekly sync";

const browser = browserForFile();

function users(): DemoAccount[] {
  return readDemoAccounts(dataDir).filter((a) => !a.totpSecret);
}

async function signedIn(
  user: DemoAccount,
  options: { locale?: string; viewport?: { width: number; height: number } } = {},
): Promise<Page> {
  const context = await browser.newContext({
    viewport: options.viewport ?? { width: 1280, height: 860 },
    locale: options.locale ?? "en-US",
    timezoneId: "Europe/Paris",
  });
  const page = await context.newPage();
  await page.clock.setFixedTime(NOW);
  await submitSignIn(page, baseUrl, user);
  await page.waitForURL((url) => url.pathname === "/mail");
  return page;
}

async function openAgenda(page: Page, name = "Agenda"): Promise<void> {
  await page.getByRole("link", { name }).click();
  await page.waitForURL((url) => url.pathname === "/agenda");
  await page.locator(".agenda-month-cell").first().waitFor();
  await page.getByRole("status").waitFor({ state: "detached" });
}

/** The ISO instant of local midnight in Paris that names a month cell. */
function cell(page: Page, day: number, month = 3) {
  const offset = month > 3 || (month === 3 && day >= 29) ? "+02:00" : "+01:00";
  const iso = new Date(
    `2026-${String(month).padStart(2, "0")}-${String(day).padStart(2, "0")}T00:00:00${offset}`,
  ).toISOString();
  return page.locator(`.agenda-month-cell[data-day="${iso}"]`);
}

const chips = (page: Page) =>
  page.locator(".agenda-month-cell .agenda-chip").filter({ hasText: TITLE });

describe("agenda", () => {
  test("a weekly event with a guest, accepted, moved and deleted", async () => {
    const [, guest, organizer] = users();
    const page = await signedIn(organizer);
    await openAgenda(page);
    await expect.poll(() => page.locator(".agenda-period").textContent()).toBe("March 2026");

    await page.getByRole("button", { name: "New event" }).click();
    const editor = page.getByRole("dialog", { name: "New event" });
    await editor.getByLabel("Add a title").fill(TITLE);
    expect(await editor.getByLabel("Starts").inputValue()).toBe("2026-03-04T09:00");
    await editor.getByLabel("Repeat").selectOption("weekly");
    // A name that is no address is marked and keeps Save off until it is mended.
    await editor.getByLabel("Guests").fill(`Someone, ${guest.email}`);
    await editor.getByLabel("Guests").press("Tab");
    expect(await editor.getByLabel("Guests").getAttribute("aria-invalid")).toBe("true");
    await editor.getByText("Not an e-mail address: Someone.").waitFor();
    expect(await editor.getByRole("button", { name: "Save" }).isDisabled()).toBe(true);
    await editor.getByLabel("Guests").fill(guest.email);
    expect(await editor.getByLabel("Guests").getAttribute("aria-invalid")).toBe("false");
    await editor.getByRole("button", { name: "Save" }).click();
    await editor.waitFor({ state: "detached" });

    // Wednesdays 4, 11, 18, 25 March and 1 April, still at 9:00 after the change of clocks.
    await expect.poll(() => chips(page).count()).toBe(5);
    for (const day of [4, 11, 18, 25]) expect(await cell(page, day).textContent()).toContain(TITLE);
    expect(await cell(page, 1, 4).textContent()).toMatch(new RegExp(`9:00\\sAM${TITLE}`));
    expect(await cell(page, 5).textContent()).not.toContain(TITLE);

    // The guest finds the invitation in the Inbox and accepts it.
    const guestPage = await signedIn(guest);
    await guestPage
      .locator(".mail-row")
      .filter({ hasText: `Invitation: ${TITLE}` })
      .first()
      .waitFor();
    const { transport } = await signIn(baseUrl, guest.email, guest.password);
    const client = new WorkspaceClient(transport, baseUrl);
    const [invitation] = await searchEmails(client, `Invitation ${TITLE}`);
    expect(invitation).toBeTruthy();
    await client.answerInvitation(invitation!.id, "accept", "Europe/Paris");
    await openAgenda(guestPage);
    await expect.poll(() => cell(guestPage, 11).textContent()).toContain(TITLE);

    // One occurrence gets its own time and title; the guest's open agenda follows by itself.
    await cell(page, 18).locator(".agenda-chip").filter({ hasText: TITLE }).click();
    const one = page.getByRole("dialog", { name: "Edit event" });
    expect(await one.getByRole("button", { name: "This event" }).getAttribute("aria-pressed")).toBe(
      "true",
    );
    expect(await one.getByLabel("Starts").inputValue()).toBe("2026-03-18T09:00");
    await one.getByLabel("Add a title").fill("Sync moved");
    await one.getByLabel("Starts").fill("2026-03-18T11:00");
    await one.getByLabel("Ends").fill("2026-03-18T12:00");
    await one.getByRole("button", { name: "Save" }).click();
    await one.waitFor({ state: "detached" });
    await expect.poll(() => cell(page, 18).textContent()).toMatch(/11:00\sAMSync moved/);
    expect(await chips(page).count()).toBe(4);
    await expect
      .poll(() => cell(guestPage, 18).textContent(), { timeout: 20_000 })
      .toContain("Sync moved");
    expect(await cell(guestPage, 25).textContent()).toContain(TITLE);

    // Moving the series takes choosing "All events": every Wednesday moves to Thursday.
    await cell(page, 11).locator(".agenda-chip").filter({ hasText: TITLE }).click();
    await page
      .getByRole("dialog", { name: "Edit event" })
      .getByRole("button", { name: "All events" })
      .click();
    const edit = page.getByRole("dialog", { name: "Edit event" });
    await expect.poll(() => edit.getByLabel("Starts").inputValue()).toBe("2026-03-04T09:00");
    await edit.getByLabel("Starts").fill("2026-03-05T09:00");
    await edit.getByLabel("Ends").fill("2026-03-05T10:00");
    await edit.getByRole("button", { name: "Save" }).click();
    await edit.waitFor({ state: "detached" });
    await expect.poll(() => cell(page, 12).textContent()).toContain(TITLE);
    expect(await cell(page, 11).textContent()).not.toContain(TITLE);
    expect(await chips(page).count()).toBe(5);
    await expect
      .poll(() => cell(guestPage, 12).textContent(), { timeout: 20_000 })
      .toContain(TITLE);

    // Deleting asks first and says it deletes every occurrence; a refusal keeps the event.
    const questions: string[] = [];
    const answer = (accept: boolean) =>
      page.once("dialog", (dialog) => {
        questions.push(dialog.message());
        void (accept ? dialog.accept() : dialog.dismiss());
      });
    await cell(page, 19).locator(".agenda-chip").filter({ hasText: TITLE }).click();
    await page
      .getByRole("dialog", { name: "Edit event" })
      .getByRole("button", { name: "All events" })
      .click();
    await expect
      .poll(() =>
        page.getByRole("dialog", { name: "Edit event" }).getByLabel("Starts").inputValue(),
      )
      .toBe("2026-03-05T09:00");
    answer(false);
    await page
      .getByRole("dialog", { name: "Edit event" })
      .getByRole("button", { name: "Delete" })
      .click();
    expect(questions[0]).toBe(
      `Delete “${TITLE}” and every time it repeats? This cannot be undone.`,
    );
    answer(true);
    await page
      .getByRole("dialog", { name: "Edit event" })
      .getByRole("button", { name: "Delete" })
      .click();
    await page.getByRole("dialog", { name: "Edit event" }).waitFor({ state: "detached" });
    await expect.poll(() => chips(page).count()).toBe(0);
    // The cancellation takes the guest's copy away too.
    await expect.poll(() => chips(guestPage).count(), { timeout: 20_000 }).toBe(0);
  });

  test("the week timetable and the French texts", async () => {
    const [, , organizer] = users();
    const page = await signedIn(organizer, { locale: "fr-FR" });
    await openAgenda(page);
    expect(await page.locator(".agenda-period").textContent()).toBe("mars 2026");
    await page.getByRole("button", { name: "Nouvel événement" }).waitFor();
    await page.getByRole("button", { name: "Semaine" }).click();
    await expect
      .poll(() => page.locator(".agenda-period").textContent())
      .toBe("2 mars – 8 mars, 2026");
    // A click at 14:xx in Thursday's column proposes 14:00 that day.
    const thursday = page.locator(".agenda-week-column").nth(3);
    const box = await thursday.boundingBox();
    await page.mouse.click(box!.x + 10, box!.y + 14 * 46 + 20);
    const editor = page.getByRole("dialog", { name: "Nouvel événement" });
    expect(await editor.getByLabel("Début").inputValue()).toBe("2026-03-05T14:00");
    await editor.getByRole("button", { name: "Annuler" }).click();
  });
});
