// Sign-in, second factor, return path, sign-up, password reset, language and layout, in
// Chromium against the real server serving the built interface.
import type { BrowserContext, Page } from "playwright-core";
import { describe, expect, inject, test } from "vitest";
import { browserForFile } from "./support/browser";
import { demoAccount, demoListing } from "./support/demo";
import { outboxMessages, waitForCode } from "./support/outbox";
import { totp } from "./support/totp";

const baseUrl = inject("baseUrl");
const dataDir = inject("dataDir");

const browser = browserForFile();
/** The context of the test's latest fresh page. */
let context: BrowserContext;

async function freshPage(viewport = { width: 1200, height: 820 }): Promise<Page> {
  context = await browser.newContext({ viewport, locale: "en-US" });
  return context.newPage();
}

const path = (page: Page) => new URL(page.url()).pathname;

async function waitForPath(page: Page, expected: string) {
  await page.waitForURL((url) => url.pathname === expected);
}

async function fillCredentials(page: Page, email: string, password: string) {
  await page.getByLabel("Email").fill(email);
  await page.getByLabel("Password", { exact: true }).fill(password);
}

describe("sign-in", () => {
  test("a signed-out visit to /agenda signs in and returns to /agenda", async () => {
    const user = demoAccount(dataDir, { secondFactor: false });
    const page = await freshPage();
    await page.goto(`${baseUrl}/agenda`);
    await waitForPath(page, "/login");
    await fillCredentials(page, user.email, user.password);
    await page.getByRole("button", { name: "Sign in" }).click();
    await waitForPath(page, "/agenda");
    const rail = page.getByRole("navigation", { name: "kiv" });
    await rail.waitFor();
    const agenda = rail.getByRole("link", { name: "Agenda" });
    expect(await agenda.getAttribute("aria-current")).toBe("page");
  });

  test("opening /login directly leads to /mail; a wrong password keeps the form", async () => {
    const user = demoAccount(dataDir, { secondFactor: false });
    const page = await freshPage();
    await page.goto(`${baseUrl}/login`);
    await fillCredentials(page, user.email, "definitely-wrong");
    await page.getByRole("button", { name: "Sign in" }).click();
    await expect(page.getByRole("alert").textContent()).resolves.toBe(
      "That email or password is not right. Please try again.",
    );
    expect(await page.getByLabel("Password", { exact: true }).inputValue()).toBe(
      "definitely-wrong",
    );
    await page.getByLabel("Password", { exact: true }).fill(user.password);
    await page.getByRole("button", { name: "Sign in" }).click();
    await waitForPath(page, "/mail");
  });

  test("an account with a second factor asks for the code and submits on the sixth digit", async () => {
    const user = demoAccount(dataDir, { secondFactor: true });
    const page = await freshPage();
    await page.goto(`${baseUrl}/login`);
    await fillCredentials(page, user.email, user.password);
    await page.getByRole("button", { name: "Sign in" }).click();
    await page.getByRole("heading", { name: "Two-factor authentication" }).waitFor();

    await page.getByLabel("Authentication code 1").click();
    await page.keyboard.type("000000");
    await expect(page.getByRole("alert").textContent()).resolves.toBe(
      "That code is not right. Please try again.",
    );

    await page.getByLabel("Authentication code 1").click();
    await page.keyboard.type(totp(user.totpSecret!));
    await waitForPath(page, "/mail");
  });
});

describe("remember me", () => {
  test.each([
    [true, "localStorage", "sessionStorage"],
    [false, "sessionStorage", "localStorage"],
  ])(
    "remember %s: the token is encrypted in %s, and a new tab is signed in only when remembered",
    async (remember, holder, other) => {
      const user = demoAccount(dataDir, { secondFactor: false });
      const page = await freshPage();
      await page.goto(`${baseUrl}/login`);
      await fillCredentials(page, user.email, user.password);
      if (remember) await page.getByLabel("Remember me").check();
      await page.getByRole("button", { name: "Sign in" }).click();
      await waitForPath(page, "/mail");

      const stored = await page.evaluate(
        ([a, b]) => [
          (window as unknown as Record<string, Storage>)[a].getItem("kiv.rt"),
          (window as unknown as Record<string, Storage>)[b].getItem("kiv.rt"),
        ],
        [holder, other],
      );
      expect(stored[0]).toMatch(/^v1\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+$/);
      expect(stored[1]).toBeNull();

      // A new tab shares the persistent store but not the session store.
      const tab = await context.newPage();
      await tab.goto(`${baseUrl}/agenda`);
      if (remember) {
        await tab.getByRole("navigation", { name: "kiv" }).waitFor();
        expect(path(tab)).toBe("/agenda");
      } else {
        await waitForPath(tab, "/login");
      }
    },
  );
});

describe("sign-up and password reset", () => {
  const local = `e2e${Date.now().toString(36)}`;
  const recovery = `${local}@recovery.example.org`;
  let address = "";

  test("creates an account with the code the server sends", async () => {
    const page = await freshPage();
    await page.goto(`${baseUrl}/login`);
    await page.getByRole("link", { name: "Create a personal account" }).click();
    await waitForPath(page, "/signup");
    const checks: string[] = [];
    page.on("request", (request) => {
      if (new URL(request.url()).pathname === "/signup/available") {
        checks.push(JSON.parse(request.postData() ?? "{}").address);
      }
    });
    // Quick typing sends one check, after the last keystroke.
    await page.getByLabel("Choose your address").click();
    await page.keyboard.type(local.toUpperCase());
    await page.getByText("That address is available").waitFor();
    const domains = demoListing(dataDir).signupDomains;
    expect(checks).toEqual([`${local}@${domains[0]}`]);
    // Two sign-up domains: a selector; another domain checks again.
    await page.getByRole("combobox").selectOption(domains[1]);
    await page.getByText("Checking…").waitFor();
    await page.getByText("That address is available").waitFor();
    expect(checks).toEqual([`${local}@${domains[0]}`, `${local}@${domains[1]}`]);
    await page.getByLabel("Your current email").fill(recovery);
    const before = outboxMessages(dataDir, recovery).length;
    await page.getByRole("button", { name: "Send verification code" }).click();
    await page.getByRole("heading", { name: "Enter your code" }).waitFor();

    const code = await waitForCode(dataDir, recovery, before);
    const create = page.getByRole("button", { name: "Create account" });
    await page.getByLabel("Verification code").fill(code.slice(0, 5));
    await page.getByLabel("Choose a password", { exact: true }).fill("first-password-1");
    expect(await create.isDisabled()).toBe(true);
    await page.getByLabel("Verification code").fill(`${code}x`);
    expect(await page.getByLabel("Verification code").inputValue()).toBe(code);
    await page.getByLabel("Choose a password", { exact: true }).fill("7-chars");
    expect(await create.isDisabled()).toBe(true);
    await page.getByLabel("Choose a password", { exact: true }).fill("first-password-1");
    await page.getByRole("button", { name: "Create account" }).click();
    await page.getByRole("heading", { name: "You're all set" }).waitFor();
    address = (await page.locator(".auth-subtitle").textContent())!.split(" ")[0];
    expect(address.startsWith(`${local}@`)).toBe(true);
    expect(address).toBe(`${local}@${demoListing(dataDir).signupDomains[1]}`);

    await page.getByRole("button", { name: "Go to sign in" }).click();
    await fillCredentials(page, address, "first-password-1");
    await page.getByRole("button", { name: "Sign in" }).click();
    await waitForPath(page, "/mail");
  });

  test("resets the password with the code sent to the recovery mailbox", async () => {
    expect(address).not.toBe("");
    const page = await freshPage();
    await page.goto(`${baseUrl}/login`);
    await page.getByRole("link", { name: "Forgot password?" }).click();
    await waitForPath(page, "/reset");
    await page.getByLabel("Your kiv address").fill(address);
    const before = outboxMessages(dataDir, recovery).length;
    await page.getByRole("button", { name: "Send reset code" }).click();
    await page.getByRole("heading", { name: "Enter the code" }).waitFor();

    const code = await waitForCode(dataDir, recovery, before);
    await page
      .getByLabel("Verification code")
      .fill(code.replace(/\d/g, (digit) => String((Number(digit) + 1) % 10)));
    await page.getByLabel("New password", { exact: true }).fill("second-password-2");
    await page.getByRole("button", { name: "Set new password" }).click();
    await expect(page.getByRole("alert").textContent()).resolves.toBe(
      "That didn't work — check the code and try again.",
    );
    await page.getByLabel("Verification code").fill(code);
    await page.getByRole("button", { name: "Set new password" }).click();
    await page.getByRole("heading", { name: "Password updated" }).waitFor();

    await page.getByRole("button", { name: "Go to sign in" }).click();
    await fillCredentials(page, address, "second-password-2");
    await page.getByRole("button", { name: "Sign in" }).click();
    await waitForPath(page, "/mail");
  });
});

describe("language and layout", () => {
  test("switching to French rebuilds the screen, stays signed in and survives a reload", async () => {
    const user = demoAccount(dataDir, { secondFactor: false });
    const page = await freshPage();
    await page.goto(`${baseUrl}/login`);
    await fillCredentials(page, user.email, user.password);
    await page.getByRole("button", { name: "Sign in" }).click();
    await waitForPath(page, "/mail");

    await page.getByRole("button", { name: "Account" }).click();
    await page.getByRole("combobox", { name: "Language" }).selectOption("fr");
    const rail = page.getByRole("navigation", { name: "kiv" });
    await rail.getByRole("link", { name: "Courrier" }).waitFor();
    expect(await page.locator("html").getAttribute("lang")).toBe("fr");

    await page.reload();
    await rail.getByRole("link", { name: "Courrier" }).waitFor();
    await rail.getByRole("link", { name: "Accueil" }).waitFor();
    expect(path(page)).toBe("/mail");
    expect(await page.locator("html").getAttribute("lang")).toBe("fr");

    await page.getByRole("button", { name: "Compte" }).click();
    await page.getByRole("menuitem", { name: "Se déconnecter" }).click();
    await waitForPath(page, "/login");
    await page.getByRole("heading", { name: "Connexion" }).waitFor();
  });

  test.each([
    [861, true],
    [860, false],
    [600, false],
  ])("at %i px wide the brand column shown: %s", async (width, shown) => {
    const page = await freshPage({ width, height: 800 });
    await page.goto(`${baseUrl}/login`);
    await page.getByRole("heading", { name: "Sign in" }).waitFor();
    expect(await page.getByTestId("brand-panel").isVisible()).toBe(shown);
    await page.goto(`${baseUrl}/reset`);
    await page.getByRole("heading", { name: "Reset your password" }).waitFor();
    expect(await page.getByTestId("brand-panel").isVisible()).toBe(shown);
  });
});
