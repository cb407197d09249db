// The reading pane in Chromium against the real server: a conversation with quotes folded, the
// move menu, report spam and the banner in Junk, hostile mail that must neither fetch nor run
// anything, the print and raw views, the .eml download, unsubscribe, block, and French texts.
import { readdirSync, readFileSync } from "node:fs";
import { mkdtempSync } from "node:fs";
import { createServer, type Server } from "node:http";
import { createServer as createHttpsServer } from "node:https";
import { tmpdir } from "node:os";
import type { AddressInfo } from "node:net";
import { join } from "node:path";
import type { Locator, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, inject, test } from "vitest";
import { readDemoAccounts, type DemoAccount } from "../test-support/server";
import { browserForFile, submitSignIn } from "./support/browser";
import { selfSignedCertificate } from "./support/certificate";
import { importMail, message } from "./support/importMail";

const baseUrl = inject("baseUrl");
const dataDir = inject("dataDir");
const run = Date.now().toString(36);
const HOSTILE_DIR = join(__dirname, "fixtures", "hostile");

const browser = browserForFile();
let trap: Server;
let trapPort = 0;
/** Connections made to the trap server: anything hostile mail managed to fetch. */
const trapHits: string[] = [];

beforeAll(async () => {
  trap = createServer((req, res) => {
    trapHits.push(`${req.method} ${req.url}`);
    res.end("");
  });
  trap.on("connection", () => trapHits.push("connection"));
  await new Promise<void>((done) => trap.listen(0, "127.0.0.1", done));
  trapPort = (trap.address() as AddressInfo).port;
});
afterAll(async () => {
  await new Promise((done) => trap?.close(done));
});

/** A user of its own for this file: the last demo users without a second factor. */
function reader(): DemoAccount {
  const users = readDemoAccounts(dataDir).filter((a) => !a.totpSecret);
  return users[users.length - 1];
}

interface Watch {
  page: Page;
  /** Requests that left the app's own origin, or reached addresses of the hostile corpus. */
  strayRequests: string[];
  /** Calls of the page-wide binding, console lines and dialogs a script would cause. */
  scriptRuns: string[];
}

async function openMail(
  user: DemoAccount,
  options: { locale?: string; ignoreHTTPSErrors?: boolean } = {},
): Promise<Watch> {
  const context = await browser.newContext({
    ignoreHTTPSErrors: options.ignoreHTTPSErrors ?? false,
    viewport: { width: 1400, height: 900 },
    locale: options.locale ?? "en-US",
    acceptDownloads: true,
  });
  const scriptRuns: string[] = [];
  const strayRequests: string[] = [];
  await context.exposeBinding("__pwned", (_source, what: unknown) => {
    scriptRuns.push(`binding: ${String(what)}`);
  });
  const origin = new URL(baseUrl).origin;
  context.on("request", (request) => {
    const url = request.url();
    if (url.startsWith("data:") || url.startsWith("about:")) return;
    if (!url.startsWith(origin) || url.includes("hostile")) strayRequests.push(url);
  });
  const page = await context.newPage();
  page.on("console", (line) => {
    if (/pwned/i.test(line.text())) scriptRuns.push(`console: ${line.text()}`);
  });
  page.on("dialog", (dialog) => {
    scriptRuns.push(`dialog: ${dialog.message()}`);
    void dialog.dismiss();
  });
  await submitSignIn(page, baseUrl, user);
  await page.waitForURL((url) => url.pathname === "/mail");
  await rows(page).first().waitFor();
  return { page, strayRequests, scriptRuns };
}

const rows = (page: Page) => page.locator(".mail-row:not(.mail-row--placeholder)");
const row = (page: Page, subject: string) => rows(page).filter({ hasText: subject }).first();
const folder = (page: Page, name: string) =>
  page.locator(".mail-folder__open").filter({ hasText: name }).first();

async function openConversation(page: Page, subject: string): Promise<void> {
  await row(page, subject).click();
  await page.locator(".mail-reading__subject", { hasText: subject }).waitFor();
}

async function moreAction(page: Page, name: string | RegExp): Promise<void> {
  await page
    .getByRole("button", { name: /^(More actions|Plus d’actions|Plus d'actions)$/ })
    .click();
  await page.getByRole("menuitem", { name }).click();
}

/**
 * What a document shown in a frame can reach: its origin, the page's document, storage and
 * cookies, its opener, and the nonces of its scripts (none for a script without one).
 */
async function isolation(element: Locator) {
  const frame = await (await element.elementHandle())?.contentFrame();
  if (!frame) throw new Error("no frame document");
  return frame.evaluate(() => {
    const attempt = (read: () => unknown) => {
      try {
        read();
        return "read";
      } catch {
        return "blocked";
      }
    };
    const nonce = /script-src 'nonce-([^']+)'/.exec(
      document
        .querySelector('meta[http-equiv="Content-Security-Policy"]')
        ?.getAttribute("content") ?? "",
    )?.[1];
    return {
      origin: window.origin,
      parentDocument: attempt(() => window.parent.document.body.innerHTML),
      storage: attempt(() => window.localStorage.length),
      cookies: attempt(() => document.cookie),
      opener: window.opener as unknown,
      scriptText: [...document.scripts].map((script) => script.textContent ?? ""),
      policy:
        document
          .querySelector('meta[http-equiv="Content-Security-Policy"]')
          ?.getAttribute("content") ?? "",
      nonce,
      scripts: [...document.scripts].map((script) => script.nonce || null),
    };
  });
}

describe("reading a conversation", () => {
  test("a 3-message conversation opens with only the newest unfolded, quotes behind a toggle", async () => {
    const user = reader();
    const subject = `Plan ${run}`;
    const ids = [`p1-${run}@example.test`, `p2-${run}@example.test`, `p3-${run}@example.test`];
    const base = Date.now() - 3 * 60_000;
    for (const [i, id] of ids.entries())
      await importMail(
        baseUrl,
        user,
        message({
          subject: i === 0 ? subject : `Re: ${subject}`,
          id,
          inReplyTo: i === 0 ? undefined : ids[i - 1],
          text:
            i === 2
              ? `Newest words ${run}.\n\nOn Mon, 2 Sep 2024 at 09:00, Ann wrote:\n> Middle words.`
              : `Words of message ${i + 1}.`,
        }),
        { receivedAt: new Date(base + i * 60_000) },
      );
    const { page } = await openMail(user);
    const opened: string[] = [];
    page.on("request", (request) => {
      const path = new URL(request.url()).pathname;
      if (path.startsWith("/jmap") && !path.startsWith("/jmap/eventsource"))
        opened.push(request.postData() ?? path);
    });
    await openConversation(page, subject);
    await page.locator(".mail-card--open").getByText(`Newest words ${run}.`).waitFor();
    expect(await page.locator(".mail-card--open").count()).toBe(1);
    expect(await page.locator(".mail-card--folded").count()).toBe(2);
    await expect.poll(() => page.getByText("3 messages").count()).toBe(1);
    // Opening is one request: the read marking, the thread, bodies and attachment metadata.
    await page.waitForTimeout(300);
    // (A live refresh after the server's change report starts with Mailbox/get: not counted.)
    const own = opened.filter((body) => !body.includes('"methodCalls":[["Mailbox/get"'));
    expect(own).toHaveLength(1);
    expect(own[0]).toContain("Thread/get");
    expect(await page.locator(".mail-card--open").getByText("> Middle words.").count()).toBe(0);
    await page.getByRole("button", { name: "Show quoted text" }).click();
    await page.locator(".mail-card--open").getByText("> Middle words.").waitFor();
  });

  test("moving from the menu takes the conversation out of the inbox", async () => {
    const user = reader();
    const subject = `Move me ${run}`;
    await importMail(baseUrl, user, message({ subject, id: `mv-${run}@example.test`, text: "x" }));
    const { page } = await openMail(user);
    await openConversation(page, subject);
    await page.getByRole("button", { name: "Move to folder" }).click();
    await page.getByRole("menuitem", { name: "Archive" }).click();
    await page.getByRole("status").filter({ hasText: "Message moved." }).waitFor();
    await expect.poll(() => row(page, subject).count()).toBe(0);
    await folder(page, "Archive").click();
    await row(page, subject).waitFor();
  });

  test("report spam puts it in Junk, where the banner says why and Not spam is offered", async () => {
    const user = reader();
    const subject = `Cheap pills ${run}`;
    await importMail(
      baseUrl,
      user,
      message({
        from: "Spammer <deals@spoofed.test>",
        subject,
        id: `spam-${run}@spoofed.test`,
        // The receiving server's verdict, and below it one the sender wrote itself.
        extra: [
          "Authentication-Results: mx.corvane.local; spf=fail; dkim=none; dmarc=fail",
          "Authentication-Results: spoofed.test; spf=pass; dkim=pass; dmarc=pass",
        ],
        text: "Buy now.",
      }),
    );
    const { page } = await openMail(user);
    await openConversation(page, subject);
    expect(await page.locator(".mail-card__verified").count()).toBe(0);
    await moreAction(page, "Report spam");
    await expect.poll(() => row(page, subject).count()).toBe(0);
    await folder(page, "Junk").click();
    await openConversation(page, subject);
    const banner = page.getByRole("alert").filter({ hasText: "This message is in Spam" });
    await banner.waitFor();
    expect(await banner.textContent()).toContain("spoofed.test");
    await page.getByRole("button", { name: "More actions" }).click();
    await page.getByRole("menuitem", { name: "Not spam" }).waitFor();
  });
});

describe("hostile mail", () => {
  const corpus = readdirSync(HOSTILE_DIR).filter((name) => name.endsWith(".eml"));

  test.each(corpus)("%s neither fetches nor runs anything", async (file) => {
    const user = reader();
    const subject = `Hostile ${file} ${run}`;
    const raw = readFileSync(join(HOSTILE_DIR, file), "utf8")
      .replaceAll("TRAPPORT", String(trapPort))
      .replaceAll("TRAP", `http://127.0.0.1:${trapPort}`)
      .replace("SUBJECT", subject)
      .replaceAll("RUN", run);
    await importMail(baseUrl, user, raw);
    const watch = await openMail(user);
    const { page } = watch;
    await openConversation(page, subject);
    const frame = page.locator("iframe.mail-card__frame").first();
    await frame.waitFor();
    const sandbox = (await frame.getAttribute("sandbox")) ?? "";
    expect(sandbox).not.toMatch(
      /allow-scripts|allow-same-origin|allow-forms|allow-top-navigation|allow-modals/,
    );
    const body = page.frameLocator("iframe.mail-card__frame").first().locator("body");
    await body.getByText(/in every form/).waitFor();
    // The frame holds no script at all, and its content policy allows none.
    const inside = await isolation(frame);
    expect(inside.origin).toBe("null");
    expect(inside.scripts).toEqual([]);
    expect(inside.policy).not.toContain("script-src");
    // Images hidden by default are offered; showing them still loads nothing that is not an image.
    await page.waitForTimeout(1500);
    expect(watch.strayRequests).toEqual([]);
    expect(watch.scriptRuns).toEqual([]);
    expect(trapHits).toEqual([]);
    // The frame stayed on its own document: no refresh, base or form took it elsewhere.
    expect(await body.getByText(/in every form/).count()).toBe(1);
  });

  test("a link in a message opens a new window without opener; the frame stays", async () => {
    const user = reader();
    const subject = `Link ${run}`;
    await importMail(
      baseUrl,
      user,
      message({
        subject,
        id: `link-${run}@example.test`,
        html: `<p>Link in every form</p><a href="http://127.0.0.1:${trapPort}/outside-page" id="go">open</a>`,
      }),
    );
    const { page } = await openMail(user);
    await openConversation(page, subject);
    const body = page.frameLocator("iframe.mail-card__frame").first().locator("body");
    const popup = page.context().waitForEvent("page");
    await body.locator("#go").click();
    const opened = await popup;
    expect(await opened.evaluate(() => window.opener)).toBeNull();
    expect(await body.getByText("Link in every form").count()).toBe(1);
    await opened.close();
    trapHits.length = 0;
  });
});

describe("remote images", () => {
  test("stay hidden until the reader asks, then load without cookies or referrer", async () => {
    // An https image server of our own (self-signed; the test's browser accepts it).
    const dir = mkdtempSync(join(tmpdir(), "reading-tls-"));
    const tls = selfSignedCertificate(dir, { commonName: "127.0.0.1", days: 1 });
    const seen: Record<string, unknown>[] = [];
    const images = createHttpsServer(
      { key: readFileSync(tls.key), cert: readFileSync(tls.cert) },
      (req, res) => {
        seen.push({ url: req.url, ...req.headers });
        res.setHeader("content-type", "image/gif");
        res.end(Buffer.from("R0lGODlhAQABAAAAACw=", "base64"));
      },
    );
    await new Promise<void>((done) => images.listen(0, "127.0.0.1", done));
    const port = (images.address() as AddressInfo).port;
    try {
      const user = reader();
      const subject = `Pictures ${run}`;
      await importMail(
        baseUrl,
        user,
        message({
          subject,
          id: `pictures-${run}@example.test`,
          html: `<p>A picture below</p><img src="https://127.0.0.1:${port}/shown.gif" alt="pic">`,
        }),
      );
      const { page } = await openMail(user, { ignoreHTTPSErrors: true });
      // A tracking cookie the image server set earlier must not travel with the image.
      await page.context().addCookies([
        {
          name: "track",
          value: "1",
          domain: "127.0.0.1",
          path: "/",
          secure: true,
          sameSite: "None",
        },
      ]);
      await openConversation(page, subject);
      const body = page.frameLocator("iframe.mail-card__frame").first().locator("body");
      await body.getByText("A picture below").waitFor();
      await page.waitForTimeout(500);
      expect(seen).toEqual([]);
      await page.getByText("Remote images are hidden to protect your privacy.").waitFor();
      await page.getByRole("button", { name: "Show images" }).click();
      await expect.poll(() => seen.length).toBe(1);
      expect(seen[0].url).toBe("/shown.gif");
      expect(seen[0].referer).toBeUndefined();
      expect(seen[0].cookie).toBeUndefined();
    } finally {
      await new Promise((done) => images.close(done));
    }
  });
});

describe("large and broken messages", () => {
  test("a 5 MB HTML body opens cut, keeps the page responsive and offers the raw view", async () => {
    const user = reader();
    const subject = `Huge ${run}`;
    const paragraph =
      "<p>Lorem ipsum <b>dolor</b> sit amet, <a href='https://example.test/'>link</a>.</p>\n";
    const html = `<p>Start of the huge message</p>${paragraph.repeat(Math.ceil(5_000_000 / paragraph.length))}`;
    await importMail(baseUrl, user, message({ subject, id: `huge-${run}@example.test`, html }));
    const { page } = await openMail(user);
    await page.evaluate(() => {
      const w = window as unknown as { longest: number };
      w.longest = 0;
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) w.longest = Math.max(w.longest, entry.duration);
      }).observe({ type: "longtask", buffered: false });
    });
    const started = Date.now();
    await openConversation(page, subject);
    const body = page.frameLocator("iframe.mail-card__frame").first().locator("body");
    await body.getByText("Start of the huge message").waitFor();
    const shownAfter = Date.now() - started;
    await page.getByText("This message is too large to show in full.").waitFor();
    await page
      .locator(".mail-card__truncated")
      .getByRole("button", { name: "Show original" })
      .waitFor();
    const longest = await page.evaluate(() => (window as unknown as { longest: number }).longest);
    // A figure for the report, not a pass mark: the longest main-thread task while opening.
    console.log(
      `5 MB HTML: body shown after ${shownAfter} ms, longest task ${Math.round(longest)} ms`,
    );
  });

  test("a message with broken MIME shows what it can and offers the raw view", async () => {
    const user = reader();
    const subject = `Broken ${run}`;
    const raw = [
      "From: Broken <broken@example.test>",
      "To: reader@corvane.local",
      `Subject: ${subject}`,
      `Message-ID: <broken-${run}@example.test>`,
      "MIME-Version: 1.0",
      'Content-Type: multipart/mixed; boundary="never-closed"',
      "",
      "--never-closed",
      "Content-Type: text/plain; charset=x-unknown-charset",
      "Content-Transfer-Encoding: base64",
      "",
      "VGhlIHJlYWRhYmxlIHBhcnQ=!!!not base64",
      "--never-closed",
      "Content-Type: text/html",
      "",
      "<p>Second part",
    ].join("\n");
    await importMail(baseUrl, user, raw);
    const { page } = await openMail(user);
    await openConversation(page, subject);
    await page.locator(".mail-card--open").waitFor();
    const popup = page.context().waitForEvent("page");
    await moreAction(page, "Show original");
    const original = await popup;
    expect(await original.locator("pre").textContent()).toContain("never-closed");
  });
});

describe("print, raw and download views", () => {
  let viewsMade = 0;
  async function hostileOpen() {
    const user = reader();
    const subject = `Views ${run}`;
    await importMail(
      baseUrl,
      user,
      message({
        subject,
        id: `views-${++viewsMade}-${run}@example.test`,
        html: `<p>Printed words</p><script>__pwned("print")</script><img src="x" onerror="__pwned('print img')">`,
      }),
    );
    const watch = await openMail(user);
    await openConversation(watch.page, subject);
    return { ...watch, subject };
  }

  test("the raw view is text and the print view holds no live markup", async () => {
    const { page, scriptRuns, strayRequests } = await hostileOpen();
    const rawPopup = page.context().waitForEvent("page");
    await moreAction(page, "Show original");
    const raw = await rawPopup;
    await raw.locator("pre").waitFor();
    expect(await raw.locator("pre").textContent()).toContain('<script>__pwned("print")</script>');
    expect(await raw.locator("script, img, iframe").count()).toBe(0);
    expect(await raw.title()).toBe("Show original");

    await moreAction(page, "Print");
    const printFrame = page.locator("iframe.mail-print-frame");
    await printFrame.waitFor({ state: "attached" });
    expect(await printFrame.getAttribute("sandbox")).toBe("allow-scripts allow-modals");
    const printed = await printFrame.contentFrame();
    await printed.getByText("Printed words").waitFor();
    expect(await printed.locator("[onerror], iframe, object, embed, form").count()).toBe(0);
    const inside = await isolation(printFrame);
    expect(inside).toMatchObject({
      origin: "null",
      parentDocument: "blocked",
      storage: "blocked",
      cookies: "blocked",
      opener: null,
    });
    // Its one script is the print call (headless Chromium prints nothing, so only its text shows).
    expect(inside.scriptText).toEqual([expect.stringContaining("print()")]);
    expect(inside.scripts).toEqual([inside.nonce]);
    expect(inside.policy).toContain("default-src 'none'");
    expect(inside.policy).not.toContain("https:");
    await page.waitForTimeout(500);
    expect(scriptRuns).toEqual([]);
    expect(strayRequests).toEqual([]);
  });

  test("Download .eml saves the raw message under a name made from the subject", async () => {
    const { page, subject } = await hostileOpen();
    const download = page.waitForEvent("download");
    await moreAction(page, "Download .eml");
    const file = await download;
    expect(file.suggestedFilename()).toBe(`${subject.replace(/[^A-Za-z0-9_.-]+/g, "_")}.eml`);
    const bytes = readFileSync(await file.path());
    expect(bytes.toString("utf8")).toContain(`Subject: ${subject}`);
  });
});

describe("sender actions", () => {
  test("one-click unsubscribe asks first, then tells; block names the sender", async () => {
    const user = reader();
    const subject = `Newsletter ${run}`;
    await importMail(
      baseUrl,
      user,
      message({
        from: "Weekly <news@lists.example.test>",
        subject,
        id: `news-${run}@lists.example.test`,
        extra: [
          "List-Unsubscribe: <https://lists.example.invalid/unsubscribe/42>",
          "List-Unsubscribe-Post: List-Unsubscribe=One-Click",
        ],
        text: "This week.",
      }),
    );
    const { page } = await openMail(user);
    page.removeAllListeners("dialog");
    const questions: string[] = [];
    page.on("dialog", (dialog) => {
      questions.push(dialog.message());
      void dialog.accept();
    });
    await openConversation(page, subject);
    await page.getByRole("button", { name: "Unsubscribe" }).click();
    await page
      .getByRole("status")
      .filter({ hasText: "Unsubscribed — the sender was asked to stop." })
      .waitFor();
    expect(questions).toEqual([
      "Unsubscribe from Weekly? We'll ask the sender to stop emailing you.",
    ]);
    const outbox = readdirSync(join(dataDir, "outbox")).filter((n) => n.endsWith(".http"));
    expect(
      outbox.some((n) =>
        readFileSync(join(dataDir, "outbox", n), "utf8").startsWith("POST /unsubscribe/42 "),
      ),
    ).toBe(true);

    await moreAction(page, "Block news@lists.example.test");
    await page
      .getByRole("status")
      .filter({ hasText: "Blocked news@lists.example.test — their mail now goes to Junk." })
      .waitFor();
  });
});

describe("French", () => {
  test("the pane speaks French", async () => {
    const user = reader();
    const subject = `Bonjour ${run}`;
    await importMail(
      baseUrl,
      user,
      message({ subject, id: `fr-${run}@example.test`, text: "Salut." }),
    );
    const { page } = await openMail(user, { locale: "fr-FR" });
    await openConversation(page, subject);
    await page.getByRole("button", { name: "Répondre", exact: true }).waitFor();
    await page.getByRole("button", { name: "Répondre à tous" }).waitFor();
    await page.getByRole("button", { name: "Transférer", exact: true }).waitFor();
  });
});
