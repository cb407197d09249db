import { expect, inject, test } from "vitest";
import { browserForFile } from "./support/browser";

const browser = browserForFile();

test("the server serves the built interface and it boots in Chromium", async () => {
  const page = await (await browser.newContext()).newPage();
  await page.goto(inject("baseUrl"));
  await expect(page.title()).resolves.toBe("corvane");
  // Signed out: every address ends on the sign-in screen.
  await page.getByRole("heading", { name: "Sign in" }).waitFor();
  expect(new URL(page.url()).pathname).toBe("/login");
  await page.close();
});
