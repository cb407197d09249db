// The AI features in Chromium against the real server and a stand-in provider: with AI off nothing
// AI shows; alice configures, tests and enables a provider in the console; bob then sees a long
// conversation's summary and three suggested replies, answers with one, improves the draft and
// undoes it; the same in French; every screen passes axe.
import { mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { distDir, startServer, type DemoAccount, type RunningServer } from "../test-support/server";
import { browserForFile } from "./support/browser";
import { deliver, mailRows, openMailAs } from "./support/mail";
import { axeFindings } from "./support/seen";
import {
  STAND_IN_REPLIES,
  STAND_IN_SUMMARY,
  improvedText,
  startStandInAi,
  type StandInAi,
} from "./support/standInAi";

const browser = browserForFile();
let server: RunningServer;
let ai: StandInAi;

const shotsDir = process.env.CORVANE_SHOTS ?? join(tmpdir(), "corvane-ai-shots");
const SUBJECT = "Launch review planning";
// A second conversation for the French walk: the first one holds bob's draft reply by then.
const SUBJECT_FR = "Budget review planning";
const LONG_TEXT = Array.from(
  { length: 12 },
  (_, i) => `Point ${i + 1}: the launch review needs the final deck, the budget and the dates.`,
).join("\n");

const account = (email: string): DemoAccount => {
  const found = server.demoAccounts().find((a) => a.email === email);
  if (!found) throw new Error(`no demo account ${email}`);
  return found;
};

beforeAll(async () => {
  mkdirSync(shotsDir, { recursive: true });
  ai = await startStandInAi();
  server = await startServer({ distDir, seed: "demo", args: ["--allow-private-ai"] });
  await deliver(server.baseUrl, account("alice@kiv.test"), "bob@kiv.test", SUBJECT, LONG_TEXT);
  await deliver(server.baseUrl, account("alice@kiv.test"), "bob@kiv.test", SUBJECT_FR, LONG_TEXT);
});
afterAll(async () => {
  await server?.stop();
  await ai?.stop();
});

async function openThread(page: Page, subject = SUBJECT) {
  await mailRows(page).filter({ hasText: subject }).first().click();
  await page.getByRole("heading", { name: subject, level: 2 }).waitFor();
}

describe("AI", () => {
  test("with AI off nothing AI shows", async () => {
    const { page } = await openMailAs(browser, server.baseUrl, account("bob@kiv.test"));
    await openThread(page);
    await page.getByRole("button", { name: "Reply", exact: true }).first().click();
    await page
      .getByRole("textbox", { name: /message/i })
      .first()
      .waitFor();
    expect(await page.getByText("kiv summary").count()).toBe(0);
    expect(await page.getByRole("group", { name: "Suggested replies" }).count()).toBe(0);
    expect(await page.getByRole("button", { name: "Improve" }).count()).toBe(0);
    expect(ai.received).toHaveLength(0);
  });

  test("alice configures, tests and enables a provider", async () => {
    const { page } = await openMailAs(browser, server.baseUrl, account("alice@kiv.test"), {
      viewport: { width: 1400, height: 900 },
    });
    await page.goto(`${server.baseUrl}/admin/ai`);
    await page.getByRole("heading", { name: "AI providers", level: 1 }).waitFor();
    await page.getByRole("button", { name: "Manage Ollama" }).click();
    const dialog = page.getByRole("dialog", { name: "Configure Ollama" });
    await dialog.getByLabel("API endpoint").fill(ai.origin);
    await dialog.getByLabel("Enabled models").fill("stand-in-1");
    await dialog.getByRole("button", { name: "Add", exact: true }).click();
    await dialog.getByRole("button", { name: "Test connection" }).click();
    await dialog.getByText("Connection verified — 3 models reachable").waitFor();
    expect(await axeFindings(page, "provider dialog")).toEqual([]);
    await page.screenshot({ path: join(shotsDir, "ai-dialog.png") });
    await dialog.getByRole("button", { name: "Save & enable" }).click();
    await dialog.waitFor({ state: "detached" });
    const card = page.locator(".admin-ai-card").filter({ hasText: "Ollama" });
    await card.getByText("Connected").waitFor();
    await card.getByText("Default").waitFor();
    expect(await card.getByRole("switch").isChecked()).toBe(true);
    expect(await axeFindings(page, "AI providers page")).toEqual([]);
    await page.screenshot({ path: join(shotsDir, "ai-page.png"), fullPage: true });
    await page.setViewportSize({ width: 420, height: 900 });
    await page.screenshot({ path: join(shotsDir, "ai-page-420.png"), fullPage: true });
    // The Overview's tile follows.
    await page.goto(`${server.baseUrl}/admin/overview`);
    await page
      .locator(".admin-tile")
      .filter({ has: page.getByText("AI", { exact: true }) })
      .getByText("On", { exact: true })
      .waitFor();
  });

  test("bob reads the summary, answers with a suggestion, improves it and undoes that", async () => {
    const { page } = await openMailAs(browser, server.baseUrl, account("bob@kiv.test"));
    await openThread(page);
    await page.getByText(STAND_IN_SUMMARY).waitFor();
    const replies = page.getByRole("group", { name: "Suggested replies" });
    for (const text of STAND_IN_REPLIES)
      await replies.getByRole("button", { name: text }).waitFor();
    expect(await axeFindings(page, "reading pane with AI")).toEqual([]);
    await page.screenshot({ path: join(shotsDir, "ai-reading.png") });
    // The primary model got the conversation as data.
    const asked = ai.received.find((r) => JSON.stringify(r.body).includes("summarise"));
    expect(asked?.body.model).toBe("stand-in-1");
    expect(JSON.stringify(asked?.body)).toContain("Point 12");

    await replies.getByRole("button", { name: STAND_IN_REPLIES[0] }).click();
    const body = page.locator(".compose [role=textbox][contenteditable]").first();
    await body.getByText(STAND_IN_REPLIES[0]).waitFor();
    await page.getByRole("button", { name: "Improve" }).click();
    await body.getByText(improvedText(STAND_IN_REPLIES[0])).waitFor();
    expect(await axeFindings(page, "compose after Improve")).toEqual([]);
    await page.screenshot({ path: join(shotsDir, "ai-improved.png") });
    await page.getByRole("button", { name: "Undo improvement" }).click();
    await body.getByText(STAND_IN_REPLIES[0], { exact: true }).waitFor();
    expect(await body.innerText()).not.toContain("Improved:");
  });

  test("in French", async () => {
    const { page } = await openMailAs(browser, server.baseUrl, account("bob@kiv.test"), {
      locale: "fr-FR",
    });
    await openThread(page, SUBJECT_FR);
    await page.getByText("Résumé kiv").waitFor();
    await page.getByRole("group", { name: "Réponses suggérées" }).waitFor();
    expect(await page.getByText("Suggested replies").count()).toBe(0);
    expect(await page.getByText("kiv summary").count()).toBe(0);
    await page
      .getByRole("group", { name: "Réponses suggérées" })
      .getByRole("button", { name: STAND_IN_REPLIES[1] })
      .click();
    await page.getByRole("button", { name: "Améliorer", exact: true }).waitFor();
    expect(await page.getByRole("button", { name: "Improve" }).count()).toBe(0);
    expect(await axeFindings(page, "French reading pane and compose")).toEqual([]);
    await page.screenshot({ path: join(shotsDir, "ai-reading-fr.png") });
  });
});
