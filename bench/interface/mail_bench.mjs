// Mail screen benchmark: a 100,000-message folder against a 100-message folder in the same run,
// in Debian's Chromium through playwright-core against the real server. For each folder: time
// from loading "/mail" to the first rows, the requests made, and the most rows in the DOM while
// scrolling to the bottom third; once with one row per message and once with conversations.
// Usage: node bench/interface/mail_bench.mjs SERVER_JSON_LINE
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";

const require = createRequire(fileURLToPath(new URL("../../interface/package.json", import.meta.url)));
const { chromium } = require("playwright-core");

const ROUNDS = 3;
const server = JSON.parse(process.argv[2]);
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--no-first-run"],
});

const rowSelector = ".mail-row:not(.mail-row--placeholder)";

async function signedInPage(user, flat) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 }, locale: "en-US" });
  await context.addInitScript((value) => localStorage.setItem("kiv.mail.flat", value), flat ? "1" : "0");
  const page = await context.newPage();
  await page.goto(`${server.baseUrl}/login`);
  await page.getByLabel("Email").fill(user.email);
  await page.getByLabel("Password", { exact: true }).fill(user.password);
  await page.getByLabel("Remember me").check();
  await page.getByRole("button", { name: "Sign in" }).click();
  await page.waitForURL((url) => url.pathname === "/mail");
  await page.locator(rowSelector).first().waitFor();
  return { context, page };
}

async function measure(user, flat) {
  const { context, page } = await signedInPage(user, flat);
  const firstRows = [];
  let requests = 0;
  let maxRows = 0;
  let scrollRequests = 0;
  for (let round = 0; round < ROUNDS; round++) {
    let count = 0;
    const onRequest = (r) => {
      if (new URL(r.url()).pathname.startsWith("/jmap/api")) count++;
    };
    page.on("request", onRequest);
    const start = Date.now();
    await page.goto(`${server.baseUrl}/mail`);
    await page.locator(rowSelector).first().waitFor();
    firstRows.push(Date.now() - start);
    page.off("request", onRequest);
    requests = count;
  }
  // Scroll to the bottom third in steps, as a user dragging the scroll bar would.
  let count = 0;
  const onRequest = (r) => {
    if (new URL(r.url()).pathname.startsWith("/jmap/api")) count++;
  };
  page.on("request", onRequest);
  const scroller = page.locator(".mail-list__scroll, .mail-list [data-virtual-scroller]").first();
  const handle = (await scroller.count()) > 0 ? scroller : page.locator(".mail-list").first();
  for (const fraction of [0.1, 0.3, 0.5, 0.67, 0.7, 0.75]) {
    await handle.evaluate((el, f) => {
      let target = el;
      for (const candidate of [el, ...el.querySelectorAll("*")]) {
        if (candidate.scrollHeight > candidate.clientHeight + 10 && getComputedStyle(candidate).overflowY !== "visible") {
          target = candidate;
          break;
        }
      }
      target.scrollTop = target.scrollHeight * f;
    }, fraction);
    await page.waitForTimeout(300);
    maxRows = Math.max(maxRows, await page.locator(".mail-row").count());
  }
  await page.waitForFunction(
    (sel) => document.querySelectorAll(sel).length > 0 && document.querySelectorAll(".mail-row--placeholder").length === 0,
    rowSelector,
    { timeout: 15000 },
  ).catch(() => undefined);
  maxRows = Math.max(maxRows, await page.locator(".mail-row").count());
  const bottomShown = await page.locator(rowSelector).count();
  page.off("request", onRequest);
  scrollRequests = count;
  await context.close();
  firstRows.sort((a, b) => a - b);
  return { firstRows: firstRows[Math.floor(firstRows.length / 2)], requests, scrollRequests, maxRows, bottomShown };
}

const row = (label, a, b, unit = "") =>
  console.log(`${label.padEnd(34)} ${String(a + unit).padStart(12)} ${String(b + unit).padStart(14)}`);
for (const [mode, flat] of [["one row per message", true], ["conversations", false]]) {
  const small = await measure(server.small, flat);
  const large = await measure(server.large, flat);
  console.log(`\nMail screen, ${mode}, Chromium, median of ${ROUNDS} loads of /mail`);
  row("", `${server.small.count} msgs`, `${server.large.count} msgs`);
  row("time to first rows", small.firstRows, large.firstRows, " ms");
  console.log(`${"ratio (target <= 1.5x)".padEnd(34)} ${(large.firstRows / small.firstRows).toFixed(2)}x`);
  row("API requests to first rows", small.requests, large.requests);
  row("API requests scrolling to 3/4", small.scrollRequests, large.scrollRequests);
  row("most rows in the DOM (target <= 200)", small.maxRows, large.maxRows);
  row("rows shown at the end", small.bottomShown, large.bottomShown);
}
await browser.close();
