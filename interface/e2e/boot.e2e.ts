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

test("the tab icon loads instead of a 404", async () => {
  const page = await (await browser.newContext()).newPage();
  await page.goto(inject("baseUrl"));
  const href = await page.locator('link[rel="icon"]').getAttribute("href");
  expect(href).toBe("/favicon.ico");
  // What a browser asks for with or without the link.
  const icon = await page.request.get(new URL("/favicon.ico", inject("baseUrl")).toString());
  expect(icon.status()).toBe(200);
  expect(icon.headers()["content-type"]).toBe("image/x-icon");
  const bytes = await icon.body();
  // An ICO container: reserved 0, type 1, then at least one image.
  expect([bytes[0], bytes[1], bytes[2], bytes[3]]).toEqual([0, 0, 1, 0]);
  expect(bytes.readUInt16LE(4)).toBeGreaterThan(0);
  await page.close();
});
