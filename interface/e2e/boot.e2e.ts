import type { Browser } from "playwright-core";
import { afterAll, beforeAll, expect, inject, test } from "vitest";
import { launchBrowser } from "../test-support/browser";

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

test("the server serves the built interface and it boots in Chromium", async () => {
  const page = await browser.newPage();
  await page.goto(inject("baseUrl"));
  await expect(page.title()).resolves.toBe("corvane");
  // Signed out: every address ends on the sign-in screen.
  await page.getByRole("heading", { name: "Sign in" }).waitFor();
  expect(new URL(page.url()).pathname).toBe("/login");
  await page.close();
});
