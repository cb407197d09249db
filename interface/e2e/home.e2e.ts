// The home dashboard in Chromium against the real server, as bob on a fixed clock in Paris: the
// greeting by the hour, the unread figure and the Recent / Starred / Unread tabs over his inbox,
// today's events opening the agenda on the day, a new message showing without a reload, and the
// screen in French at 420 px with overlong texts, passing axe-core and staying inside its cards.
import { randomBytes } from "node:crypto";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, inject, test } from "vitest";
import { readDemoAccounts, type DemoAccount } from "../test-support/server";
import { browserForFile, submitSignIn } from "./support/browser";
import { importMail, message } from "./support/importMail";
import { demoListing } from "./support/demo";
import { deliver, jmapSession } from "./support/mail";
import { waitForCode } from "./support/outbox";
import { axeFindings, notFrench, overflowingElements, shownTexts } from "./support/seen";

const baseUrl = inject("baseUrl");
const dataDir = inject("dataDir");
const browser = browserForFile();

const run = randomBytes(3).toString("hex");
const long = (words: string) => `${words} ${run} `.repeat(12).slice(0, 200).trim();
const LONG = {
  subject: long("Quarterly figures and the minutes of the board meeting"),
  sender: long("Maximiliane Wolkenstein-Oberhausen"),
  event: long("Revue annuelle des comptes"),
};
const STARRED = `Signed contract ${run}`;
const STAND_UP = `Stand-up ${run}`;

// Friday 18 December 2026 in Paris (UTC+1).
const at = (time: string) => new Date(`2026-12-18T${time}:00+01:00`);
const MORNING = at("11:59");

const PANES = [".home-card", ".home-figure", ".home-ask", ".home-header"];

function account(email: string): DemoAccount {
  const found = readDemoAccounts(dataDir).find((a) => a.email === email);
  if (!found) throw new Error(`no demo account ${email}`);
  return found;
}

const bob = () => account("bob@kiv.test");
const alice = () => account("alice@kiv.test");
const created: string[] = [];
const createdDocs: string[] = [];

beforeAll(async () => {
  const user = bob();
  const { accountId, call, json } = await jmapSession(baseUrl, user);
  await importMail(
    baseUrl,
    user,
    message({
      from: `"${LONG.sender}" <maximiliane@example.test>`,
      to: user.email,
      subject: LONG.subject,
      id: `home-long-${run}@example.test`,
      text: "Figures attached.",
    }),
  );
  const starred = await importMail(
    baseUrl,
    user,
    message({
      to: user.email,
      subject: STARRED,
      id: `home-star-${run}@example.test`,
      text: "Signed.",
    }),
    { receivedAt: new Date(Date.now() - 3_600_000) },
  );
  await call([
    [
      "Email/set",
      { accountId, update: { [starred]: { "keywords/$flagged": true, "keywords/$seen": true } } },
      "f",
    ],
  ]);
  const event = async (summary: string, start: string, end: string) => {
    const answer = await json("POST", "/calendar/events", {
      summary,
      startsAt: at(start).toISOString(),
      endsAt: at(end).toISOString(),
      allDay: false,
      timeZone: "Europe/Paris",
    });
    created.push(String(answer.id));
  };
  const doc = await json("POST", "/docs", { title: `Minutes ${run}` });
  createdDocs.push(String(doc.id));
  await event(STAND_UP, "09:30", "09:45");
  await event(LONG.event, "14:00", "15:00");
  const answer = await json("POST", "/calendar/events", {
    summary: `Later ${run}`,
    startsAt: new Date("2026-12-21T10:00:00+01:00").toISOString(),
    endsAt: new Date("2026-12-21T11:00:00+01:00").toISOString(),
    allDay: false,
    timeZone: "Europe/Paris",
  });
  created.push(String(answer.id));
});

afterAll(async () => {
  const { json } = await jmapSession(baseUrl, bob());
  for (const id of created) await json("DELETE", `/calendar/events/${encodeURIComponent(id)}`);
  for (const id of createdDocs) await json("DELETE", `/docs/${encodeURIComponent(id)}`);
});

/** Bob's inbox unread count, his documents and his events in the seven days after `now`, read from the server. */
async function serverFigures(now: Date): Promise<{
  unread: number;
  upcoming: number;
  documents: number;
}> {
  const { accountId, call, json } = await jmapSession(baseUrl, bob());
  const [boxes] = await call([["Mailbox/get", { accountId, ids: null }, "m"]]);
  const inbox = (boxes[1].list as { role: string | null; unreadEmails: number }[]).find(
    (m) => m.role === "inbox",
  )!;
  const end = new Date(now.getTime() + 7 * 86_400_000);
  const { events } = (await json(
    "GET",
    `/calendar/events?from=${encodeURIComponent(now.toISOString())}&to=${encodeURIComponent(end.toISOString())}`,
  )) as { events: { startsAt: string; endsAt: string }[] };
  const upcoming = events.filter(
    (e) => Date.parse(e.endsAt) > now.getTime() && Date.parse(e.startsAt) < end.getTime(),
  ).length;
  const { documents } = (await json("GET", "/docs")) as { documents: unknown[] };
  return { unread: inbox.unreadEmails, upcoming, documents: documents.length };
}

/** The subjects and senders of bob's newest inbox and flagged messages: data, in any language. */
async function listedTexts(): Promise<string[]> {
  const { accountId, call } = await jmapSession(baseUrl, bob());
  const read = async (filter: Record<string, unknown>) => {
    const answers = await call([
      [
        "Email/query",
        { accountId, filter, sort: [{ property: "receivedAt", isAscending: false }], limit: 8 },
        "q",
      ],
      [
        "Email/get",
        {
          accountId,
          "#ids": { resultOf: "q", name: "Email/query", path: "/ids" },
          properties: ["subject", "from"],
        },
        "g",
      ],
    ]);
    return answers[1][1].list as { subject: string; from: { name?: string; email: string }[] }[];
  };
  const [boxes] = await call([["Mailbox/get", { accountId, ids: null }, "m"]]);
  const inbox = (boxes[1].list as { id: string; role: string | null }[]).find(
    (m) => m.role === "inbox",
  )!;
  const emails = [
    ...(await read({ inMailbox: inbox.id })),
    ...(await read({ hasKeyword: "$flagged" })),
  ];
  return emails.flatMap((e) => [e.subject, ...e.from.flatMap((f) => [f.name ?? "", f.email])]);
}

async function openHome(
  now: Date,
  options: { locale?: string; width?: number } = {},
): Promise<Page> {
  const context = await browser.newContext({
    viewport: { width: options.width ?? 1400, height: 900 },
    locale: options.locale ?? "en-US",
    timezoneId: "Europe/Paris",
  });
  const page = await context.newPage();
  await page.clock.setFixedTime(now);
  await submitSignIn(page, baseUrl, bob());
  await page.waitForURL((url) => url.pathname === "/mail");
  await goHome(page);
  return page;
}

/** Leaves for the mail screen and comes back through the rail: the home screen is drawn anew. */
async function goHome(page: Page, empty = false): Promise<void> {
  await page.locator('a[href="/home"]').first().click();
  await page.waitForURL((url) => url.pathname === "/home");
  await page
    .locator(empty ? ".home-panel-note p, p.home-panel-note" : ".home-row")
    .first()
    .waitFor();
  await page
    .locator(empty ? ".home-today-note" : ".home-event")
    .first()
    .waitFor();
}

/** A new account with a name-less identity and the longest local part an address may have. */
async function newLongNamedUser(): Promise<DemoAccount> {
  const local = `maximiliane-wolkenstein-oberhausen-${run}`.padEnd(64, "x");
  const email = `${local}@${demoListing(dataDir).signupDomains[0]}`;
  const recoveryEmail = `home-${run}@elsewhere.example`;
  const password = `Home-${run}-password`;
  const post = async (path: string, body: unknown) => {
    const res = await fetch(`${baseUrl}${path}`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify(body),
    });
    if (!res.ok) throw new Error(`${path} ${res.status}: ${await res.text()}`);
  };
  await post("/signup/begin", { address: email, recoveryEmail });
  const code = await waitForCode(dataDir, recoveryEmail);
  await post("/signup/verify", { address: email, code, password });
  return { email, password, name: "", role: "user", recoveryEmail: "" };
}

/** The whole screen in one picture: the window made as tall as the screen's scrolled content. */
async function screenshot(page: Page, path: string): Promise<void> {
  const size = page.viewportSize()!;
  const height = await page.locator(".home").evaluate((el) => el.scrollHeight);
  await page.setViewportSize({ width: size.width, height: Math.max(size.height, height) });
  await page.screenshot({ path });
  await page.setViewportSize(size);
}

const figure = (page: Page, label: string) =>
  page.locator(".home-figure").filter({ hasText: label }).locator(".home-figure-value");
const panelRows = (page: Page) => page.getByRole("tabpanel").locator(".home-row-subject");

describe("home", () => {
  test("shows bob's unread mail, starred mail and today's events, and opens the agenda on the day", async () => {
    const page = await openHome(MORNING);
    const expected = await serverFigures(MORNING);
    await expect
      .poll(() => figure(page, "Unread emails").textContent())
      .toBe(String(expected.unread));
    expect(await figure(page, "Upcoming events").textContent()).toBe(String(expected.upcoming));
    // the stand-up is over at 11:59; the long event and the one on Monday are ahead
    expect(expected.upcoming).toBeGreaterThanOrEqual(2);
    expect(await figure(page, "Unread messages").textContent()).toBe("Coming soon");
    expect(await figure(page, "Documents").textContent()).toBe(String(expected.documents));
    expect(expected.documents).toBeGreaterThanOrEqual(1);

    expect(await panelRows(page).allTextContents()).toContain(LONG.subject);
    expect(await panelRows(page).count()).toBeLessThanOrEqual(6);
    await page.getByRole("tab", { name: "Starred" }).click();
    expect(await panelRows(page).allTextContents()).toContain(STARRED);
    await page.getByRole("tab", { name: "Unread" }).click();
    const unread = await panelRows(page).allTextContents();
    expect(unread).toContain(LONG.subject);
    expect(unread).not.toContain(STARRED);

    const today = await page.locator(".home-event-title").allTextContents();
    expect(today).toEqual(expect.arrayContaining([STAND_UP, LONG.event]));
    expect(today).not.toContain(`Later ${run}`);
    expect(await page.locator(".home-event").filter({ hasText: STAND_UP }).textContent()).toContain(
      "09:30",
    );

    expect(await axeFindings(page, "home")).toEqual([]);
    expect(await overflowingElements(page, PANES)).toEqual([]);
    await screenshot(page, join(tmpdir(), "corvane-home-1400.png"));

    await page.locator(".home-event").filter({ hasText: STAND_UP }).click();
    await page.waitForURL((url) => url.pathname === "/agenda");
    expect(new URL(page.url()).search).toBe("?day=2026-12-18");
    await page.getByText("December 2026").first().waitFor();
  });

  test("greets by the hour: morning at 11:59, afternoon at 12:00, evening at 18:00", async () => {
    const page = await openHome(MORNING);
    const heading = page.getByRole("heading", { level: 1 });
    expect(await heading.textContent()).toBe("Good morning, Bob");
    for (const [time, text] of [
      ["12:00", "Good afternoon, Bob"],
      ["18:00", "Good evening, Bob"],
    ]) {
      await page.clock.setFixedTime(at(time));
      await page.locator('a[href="/mail"]').first().click();
      await page.waitForURL((url) => url.pathname === "/mail");
      await goHome(page);
      expect(await heading.textContent()).toBe(text);
    }
  });

  test("a message that arrives while the screen is open shows without a reload", async () => {
    const page = await openHome(MORNING);
    const before = Number(await figure(page, "Unread emails").textContent());
    const subject = `Arrived while open ${run}`;
    await deliver(baseUrl, alice(), bob().email, subject);
    await page.getByRole("tabpanel").getByText(subject).waitFor();
    await expect.poll(() => figure(page, "Unread emails").textContent()).toBe(String(before + 1));
    expect((await panelRows(page).allTextContents())[0]).toBe(subject);
  });

  test("in French at 420 px: French texts only, axe-clean, nothing sticks out", async () => {
    const page = await openHome(MORNING, { locale: "fr-FR", width: 420 });
    expect(await page.getByRole("heading", { level: 1 }).textContent()).toBe("Bonjour, Bob");
    const data = [...(await listedTexts()), LONG.event, STAND_UP, "Bob", "kiv"];
    expect(notFrench(await shownTexts(page), data)).toEqual([]);
    expect(await axeFindings(page, "home fr")).toEqual([]);
    expect(await overflowingElements(page, PANES)).toEqual([]);
    await screenshot(page, join(tmpdir(), "corvane-home-420-fr.png"));
    await page.getByRole("tab", { name: "Favoris" }).click();
    expect(await panelRows(page).allTextContents()).toContain(STARRED);
    expect(notFrench(await shownTexts(page), data)).toEqual([]);
  });

  test("a new account without a name is greeted by its long address, at 1400 and 420 px", async () => {
    const user = await newLongNamedUser();
    const local = user.email.split("@")[0];
    for (const width of [1400, 420]) {
      const context = await browser.newContext({
        viewport: { width, height: 900 },
        locale: "en-US",
        timezoneId: "Europe/Paris",
      });
      const page = await context.newPage();
      await page.clock.setFixedTime(at("18:00"));
      await submitSignIn(page, baseUrl, user);
      await page.waitForURL((url) => url.pathname === "/mail");
      await goHome(page, true);
      expect(await page.getByRole("heading", { level: 1 }).textContent()).toBe(
        `Good evening, ${local}`,
      );
      expect(await page.getByRole("tabpanel").textContent()).toBe("Nothing here yet.");
      expect(await page.locator(".home-today-note").textContent()).toBe(
        "Nothing on your agenda today.",
      );
      expect(await figure(page, "Documents").textContent()).toBe("0");
      expect(await axeFindings(page, `home, new account, ${width} px`)).toEqual([]);
      expect(await overflowingElements(page, PANES)).toEqual([]);
      await screenshot(page, join(tmpdir(), `corvane-home-new-${width}.png`));
    }
  });
});
