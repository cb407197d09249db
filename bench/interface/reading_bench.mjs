// Reading pane benchmark: opening a message with a 5 MB HTML body beside one with a 50 KB body
// in the same run, in Debian's Chromium through playwright-core against the real server. For
// each: the longest main-thread task (PerformanceObserver "longtask") from the click on the row
// until the body shows in its frame and has settled, and the time to the shown body.
// Usage: node bench/interface/reading_bench.mjs BUILD_DIR
import { spawn } from "node:child_process";
import { createHash, randomBytes } from "node:crypto";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

const interfaceDir = fileURLToPath(new URL("../../interface/", import.meta.url));
const require = createRequire(join(interfaceDir, "package.json"));
const { chromium } = require("playwright-core");

const ROUNDS = 3;
const SETTLE_MS = 1500;
const SIZES = [
  ["50 KB", 50_000],
  ["5 MB", 5_000_000],
];

const buildDir = process.argv[2];
const port = await new Promise((done) => {
  const probe = createServer().listen(0, "127.0.0.1", () => {
    const { port: found } = probe.address();
    probe.close(() => done(found));
  });
});
const baseUrl = `http://127.0.0.1:${port}`;
const dataDir = mkdtempSync(join(tmpdir(), "corvane-reading-bench-"));
const server = spawn(
  join(buildDir, "server", "workspace-server"),
  ["--http-listen", `127.0.0.1:${port}`, "--data", dataDir, "--dist", join(interfaceDir, "dist"), "--seed", "demo"],
  { stdio: "ignore" },
);
for (let up = false; !up; ) {
  await new Promise((r) => setTimeout(r, 100));
  up = await fetch(`${baseUrl}/healthz`).then((r) => r.ok, () => false);
}

/** A bearer token through the OAuth code flow with PKCE, as the interface signs in. */
async function bearer(user) {
  const b64 = (bytes) => bytes.toString("base64url");
  const verifier = b64(randomBytes(32));
  const redirect = `${baseUrl}/auth/callback`;
  const authorize = await fetch(`${baseUrl}/oauth/authorize`, {
    method: "POST",
    redirect: "manual",
    body: new URLSearchParams({
      response_type: "code", client_id: "web", redirect_uri: redirect, scope: "openid email profile",
      state: "s", nonce: b64(randomBytes(16)), code_challenge_method: "S256",
      code_challenge: b64(createHash("sha256").update(verifier).digest()),
      username: user.email, password: user.password,
    }),
  });
  const code = new URL(authorize.headers.get("location"), baseUrl).searchParams.get("code");
  const token = await fetch(`${baseUrl}/oauth/token`, {
    method: "POST",
    body: new URLSearchParams({
      grant_type: "authorization_code", code, client_id: "web", redirect_uri: redirect, code_verifier: verifier,
    }),
  });
  return (await token.json()).access_token;
}

async function importHtml(user, subject, bytes) {
  const auth = { authorization: `Bearer ${await bearer(user)}` };
  const session = await (await fetch(`${baseUrl}/.well-known/jmap`, { headers: auth })).json();
  const accountId = session.primaryAccounts["urn:ietf:params:jmap:mail"];
  const call = async (methodCalls) =>
    (await (await fetch(new URL(session.apiUrl, baseUrl), {
      method: "POST",
      headers: { ...auth, "content-type": "application/json" },
      body: JSON.stringify({ using: ["urn:ietf:params:jmap:core", "urn:ietf:params:jmap:mail"], methodCalls }),
    })).json()).methodResponses;
  const paragraph = "<p>Lorem ipsum <b>dolor</b> sit amet, <a href='https://example.test/'>link</a>.</p>\n";
  const html = `<p>Start of the message</p>${paragraph.repeat(Math.ceil(bytes / paragraph.length))}`;
  const raw = [
    "From: Ann Example <ann@example.test>", `To: ${user.email}`, `Subject: ${subject}`,
    `Message-ID: <${randomBytes(8).toString("hex")}@example.test>`, "MIME-Version: 1.0",
    "Content-Type: text/html; charset=utf-8", "", html, "",
  ].join("\r\n");
  const upload = await fetch(new URL(session.uploadUrl.replace("{accountId}", accountId), baseUrl), {
    method: "POST", headers: { ...auth, "content-type": "message/rfc822" }, body: raw,
  });
  const { blobId } = await upload.json();
  const [[, boxes]] = await call([["Mailbox/get", { accountId, ids: null }, "m"]]);
  const inbox = boxes.list.find((m) => m.role === "inbox").id;
  await call([["Email/import", { accountId, emails: { e: { blobId, mailboxIds: { [inbox]: true } } } }, "i"]]);
}

const listing = JSON.parse(readFileSync(join(dataDir, "demo-accounts.json"), "utf8"));
const user = listing.accounts.filter((a) => !a.totpSecret).at(-1);
for (const [label, bytes] of SIZES) await importHtml(user, `Bench ${label}`, bytes);

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--no-first-run"],
});

async function open(label) {
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 }, locale: "en-US" });
  const page = await context.newPage();
  await page.goto(`${baseUrl}/login`);
  await page.getByLabel("Email").fill(user.email);
  await page.getByLabel("Password", { exact: true }).fill(user.password);
  await page.getByRole("button", { name: "Sign in" }).click();
  await page.waitForURL((url) => url.pathname === "/mail");
  const row = page.locator(".mail-row:not(.mail-row--placeholder)").filter({ hasText: `Bench ${label}` }).first();
  await row.waitFor();
  await page.waitForTimeout(SETTLE_MS);
  await page.evaluate(() => {
    window.__longest = 0;
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.__longest = Math.max(window.__longest, entry.duration);
    }).observe({ type: "longtask" });
  });
  const started = Date.now();
  await row.click();
  await page.frameLocator("iframe.mail-card__frame").first().getByText("Start of the message").waitFor({ timeout: 120_000 });
  const shown = Date.now() - started;
  await page.waitForTimeout(SETTLE_MS);
  const longest = await page.evaluate(() => window.__longest);
  await context.close();
  return { shown, longest };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const results = {};
for (let round = 0; round < ROUNDS; round++)
  for (const [label] of SIZES) (results[label] ??= []).push(await open(label));

console.log(`Opening an HTML message (median of ${ROUNDS}; longest main-thread task, then time to the shown body)`);
const base = results[SIZES[0][0]];
for (const [label] of SIZES) {
  const longest = median(results[label].map((r) => r.longest));
  const shown = median(results[label].map((r) => r.shown));
  const ratio = median(base.map((r) => r.longest)) || 1;
  console.log(
    `  ${label.padEnd(6)} longest task ${String(Math.round(longest)).padStart(5)} ms (${(longest / ratio).toFixed(1)}× the 50 KB body's; target < 200 ms)` +
      `   body shown after ${shown} ms`,
  );
}
await browser.close();
server.kill("SIGTERM");
await new Promise((done) => server.once("exit", done));
rmSync(dataDir, { recursive: true, force: true });
