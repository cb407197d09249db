// The domains and security pages in Chromium against the real server and a real DNS server
// (NSD on loopback, given to the server with --dns-server): a domain is registered, its ownership
// record published in the test zone and verified, its DKIM record shown; the live checks of the
// organisation's domain show a verdict on every row, and the pages pass axe in both languages.
import { join } from "node:path";
import { tmpdir } from "node:os";
import { mkdirSync } from "node:fs";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { en } from "../src/i18n/en";
import { fr } from "../src/i18n/fr";
import { distDir, startServer, type RunningServer } from "../test-support/server";
import { browserForFile, submitSignIn } from "./support/browser";
import { startNsd, txtRecord, type Nsd } from "./support/nsd";
import { axeFindings } from "./support/seen";

const browser = browserForFile();
const shotsDir = process.env.CORVANE_SHOTS ?? join(tmpdir(), "corvane-domain-shots");
let nsd: Nsd;
let server: RunningServer;

beforeAll(async () => {
  mkdirSync(shotsDir, { recursive: true });
  nsd = await startNsd();
  server = await startServer({ distDir, seed: "demo", args: ["--dns-server", nsd.address] });
}, 60_000);
afterAll(async () => {
  await server?.stop();
  await nsd?.stop();
});

async function adminPage(locale: string, width: number): Promise<Page> {
  const admin = server.demoAccounts().find((a) => a.role === "admin" && !a.totpSecret);
  if (!admin) throw new Error("no demo administrator");
  const context = await browser.newContext({ viewport: { width, height: 900 }, locale });
  const page = await context.newPage();
  await submitSignIn(page, server.baseUrl, admin);
  await page.waitForURL((url) => url.pathname === "/mail");
  return page;
}

const domainRow = (page: Page, domain: string) =>
  page.locator(".admin-domain-row").filter({ has: page.locator("strong", { hasText: domain }) });

describe("domains and security checks", () => {
  test("register, publish, verify and see the DKIM record; every check has a verdict", async () => {
    const page = await adminPage("en-US", 1400);
    await page.goto(`${server.baseUrl}/admin/domains`);
    await page.getByRole("heading", { name: en.adminDomains, level: 1 }).waitFor();
    await page.getByRole("button", { name: en.adminAddDomain }).click();
    await page.getByRole("textbox", { name: en.domainName }).fill("  Shop-E2E.test ");
    await page.getByRole("textbox", { name: en.domainName }).press("Enter");
    const row = domainRow(page, "shop-e2e.test");
    await row.getByText(en.domainUnverified).waitFor();
    const [name, value] = await row.locator("code").allTextContents();
    expect(name).toBe("_corvane-verify.shop-e2e.test");
    expect(value).toMatch(/^corvane-verify=[0-9a-f]{64}$/);

    // Not published yet: the page says so.
    await row.getByRole("button", { name: `${en.domainVerify} shop-e2e.test` }).click();
    await page.getByText(en.domainVerifyPending("shop-e2e.test")).waitFor();

    await nsd.setZone("shop-e2e.test", txtRecord(`${name}.`, value));
    await row.getByRole("button", { name: `${en.domainVerify} shop-e2e.test` }).click();
    await page.getByText(en.domainVerifiedOk("shop-e2e.test")).waitFor();
    await row.getByText(en.domainVerified, { exact: true }).waitFor();
    await row.getByText(en.dkimPublish).waitFor();
    const [dkimName, dkimValue] = await row.locator("code").allTextContents();
    expect(dkimName).toMatch(/^cv[0-9a-z]+\._domainkey\.shop-e2e\.test$/);
    expect(dkimValue).toMatch(/^v=DKIM1; k=rsa; p=[A-Za-z0-9+/=]{300,}$/);
    expect(await axeFindings(page, "domains")).toEqual([]);
    await page.screenshot({ path: join(shotsDir, "domains-en-1400.png"), fullPage: true });

    // The organisation's own domain, published with most of what the checks ask for.
    const own = domainRow(page, "kiv.test");
    const [ownDkimName, ownDkimValue] = await own.locator("code").allTextContents();
    await nsd.setZone(
      "kiv.test",
      "@ MX 10 mx.kiv.test.\nmx A 127.0.0.1\n" +
        txtRecord("@", "v=spf1 mx -all") +
        txtRecord(`${ownDkimName}.`, ownDkimValue) +
        txtRecord("_dmarc", "v=DMARC1; p=none; rua=mailto:dmarc@kiv.test") +
        txtRecord("_smtp._tls", "v=TLSRPTv1; rua=mailto:tls@kiv.test"),
    );
    await page.goto(`${server.baseUrl}/admin/security`);
    await page.getByText(en.securityFor("kiv.test")).waitFor({ timeout: 30_000 });
    const verdicts = await page
      .locator(".admin-security-row")
      .evaluateAll((rows) =>
        rows.map((r) => [(r as HTMLElement).dataset.check, (r as HTMLElement).dataset.status]),
      );
    expect(Object.fromEntries(verdicts)).toMatchObject({
      mx: "pass",
      spf: "pass",
      dkim: "pass",
      dmarc: "warn",
      "mta-sts": "fail",
      "tls-rpt": "pass",
    });
    expect(verdicts.map(([key]) => key)).toEqual([
      "mx",
      "spf",
      "dkim",
      "dmarc",
      "mta-sts",
      "tls-rpt",
      "dnssec",
    ]);
    await page.getByText(en.securityFail).first().waitFor();
    expect(await axeFindings(page, "security")).toEqual([]);
    await page.screenshot({ path: join(shotsDir, "security-en-1400.png"), fullPage: true });
    await page.context().close();
  }, 120_000);

  test("both pages hold their layout at 420 px in French", async () => {
    const page = await adminPage("fr-FR", 420);
    for (const [path, title, ready] of [
      ["/admin/domains", fr.adminDomains, ".admin-domain-row"],
      ["/admin/security", fr.adminSecurity, ".admin-security-row"],
    ] as const) {
      await page.goto(`${server.baseUrl}${path}`);
      await page.getByRole("heading", { name: title, level: 1 }).waitFor();
      await page.locator(ready).first().waitFor({ timeout: 30_000 });
      const overflow = await page.evaluate(
        () => document.documentElement.scrollWidth - document.documentElement.clientWidth,
      );
      expect(overflow).toBeLessThanOrEqual(0);
      expect(await axeFindings(page, path)).toEqual([]);
      await page.screenshot({
        path: join(shotsDir, `${path.slice(7)}-fr-420.png`),
        fullPage: true,
      });
    }
    await page.context().close();
  }, 120_000);
});
