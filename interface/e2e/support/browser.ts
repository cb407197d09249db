// The browser a flow file drives: one Chromium for the whole file, browser contexts that live
// for one test each, and the sign-in form.
import type { Browser, BrowserContext, BrowserContextOptions, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll } from "vitest";
import { launchBrowser } from "../../test-support/browser";

export interface BrowserSession {
  /** The file's Chromium, launched before its first test. */
  readonly browser: Browser;
  /** A new context (cookies, storage, viewport, locale of its own), closed after this test. */
  newContext(options?: BrowserContextOptions): Promise<BrowserContext>;
}

/**
 * Launches Chromium before the file's tests and closes it after them; closes every context
 * made through `newContext` after each test. Call it once, at the top of a flow file.
 */
export function browserForFile(): BrowserSession {
  let browser: Browser | undefined;
  const open: BrowserContext[] = [];

  beforeAll(async () => {
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
  });
  afterEach(async () => {
    await Promise.all(open.splice(0).map((c) => c.close()));
  });

  const launched = (): Browser => {
    if (!browser) throw new Error("the browser is not launched yet: use it inside a test");
    return browser;
  };
  return {
    get browser() {
      return launched();
    },
    async newContext(options) {
      const context = await launched().newContext(options);
      open.push(context);
      return context;
    },
  };
}

/**
 * Opens the sign-in form and submits `user`'s email and password, in English or French. The
 * caller waits for where the sign-in leads.
 */
export async function submitSignIn(
  page: Page,
  baseUrl: string,
  user: { email: string; password: string },
): Promise<void> {
  await page.goto(`${baseUrl}/login`);
  await page.getByLabel(/^(Email|E-mail|Adresse e-mail)$/).fill(user.email);
  await page.getByLabel(/^(Password|Mot de passe)$/, { exact: true }).fill(user.password);
  await page.getByRole("button", { name: /^(Sign in|Se connecter)$/ }).click();
}
