// What a person sees, screen by screen, against the real server: every screen and dialog passes
// axe-core's contrast, landmark, control-name and dialog rules in English and French; the French
// interface shows no text that is not French; and overlong names, subjects and titles, put in
// through the server, stay inside their panes at 1400 and 420 px.
import { randomBytes } from "node:crypto";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { beforeAll, describe, expect, inject, test } from "vitest";
import { WorkspaceClient } from "../src/api/client";
import { signIn } from "../src/api/testing/signIn";
import { en, type Texts } from "../src/i18n/en";
import { fr } from "../src/i18n/fr";
import type { DemoAccount } from "../test-support/server";
import { browserForFile, submitSignIn } from "./support/browser";
import { demoListing } from "./support/demo";
import { importMail } from "./support/importMail";
import { mailRows } from "./support/mail";
import { waitForCode } from "./support/outbox";
import { axeFindings, notFrench, overflowingElements, shownTexts } from "./support/seen";
import { createCategory, setCategory } from "../src/mail/api/categories";

const baseUrl = inject("baseUrl");
const dataDir = inject("dataDir");
const browser = browserForFile();

const run = randomBytes(3).toString("hex");
/** About 200 characters of `words` (folder and category names take at most 255 bytes). */
const long = (words: string) => `${words} ${run} `.repeat(12).slice(0, 200).trim();
/** The overlong texts a user or a sender can put on screen. */
const LONG = {
  subject: long("Quarterly figures and the minutes of the board meeting"),
  sender: long("Maximiliane Wolkenstein-Oberhausen"),
  attachment: `${"Rapport_trimestriel_consolidé_".repeat(8)}${run}.pdf`,
  folder: long("Correspondance fournisseurs"),
  category: long("Priorité client"),
  event: long("Revue annuelle des comptes"),
  contact: long("Bérénice Charbonneau-Delacroix"),
};

interface Seeded {
  user: DemoAccount;
  /** Every text the test put in the account, as a person may see it. */
  data: string[];
}

/** A new user, signed up through the server, with overlong texts in each place, put in through the server. */
async function seedUser(): Promise<Seeded> {
  const email = `seen-${run}@${demoListing(dataDir).signupDomains[0]}`;
  const recoveryEmail = `seen-${run}@elsewhere.example`;
  const password = `Seen-${run}-password`;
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
  const user: DemoAccount = {
    email,
    password,
    name: "",
    role: "user",
    recoveryEmail: "",
  };
  const { transport } = await signIn(baseUrl, email, password);
  const client = new WorkspaceClient(transport, baseUrl);

  await client.createMailbox(LONG.folder, null);
  const category = await createCategory(client, LONG.category, null);
  const boundary = `b-${run}`;
  const raw = [
    `From: "${LONG.sender}" <maximiliane@example.test>`,
    `To: ${email}`,
    `Subject: ${LONG.subject}`,
    "Date: Mon, 02 Sep 2024 09:00:00 +0000",
    `Message-ID: <seen-${run}@example.test>`,
    "MIME-Version: 1.0",
    `Content-Type: multipart/mixed; boundary="${boundary}"`,
    "",
    `--${boundary}`,
    "Content-Type: text/plain; charset=utf-8",
    "",
    "Bonjour, voici le rapport.",
    `--${boundary}`,
    `Content-Type: application/pdf; name="${LONG.attachment}"`,
    `Content-Disposition: attachment; filename="${LONG.attachment}"`,
    "Content-Transfer-Encoding: base64",
    "",
    Buffer.from("%PDF-1.4\n%seen\n").toString("base64"),
    `--${boundary}--`,
    "",
  ].join("\n");
  const emailId = await importMail(baseUrl, user, raw);
  await setCategory(client, emailId, category.id, true);

  const start = new Date();
  start.setHours(10, 0, 0, 0);
  await client.createEvent({
    summary: LONG.event,
    startsAt: start.toISOString(),
    endsAt: new Date(start.getTime() + 3_600_000).toISOString(),
    allDay: false,
    timeZone: "Europe/Paris",
  });
  const vcard = `BEGIN:VCARD\r\nVERSION:3.0\r\nFN:${LONG.contact}\r\nEMAIL:berenice@example.test\r\nEND:VCARD\r\n`;
  const imported = await transport(`${baseUrl}/contacts/import`, {
    method: "POST",
    headers: { "content-type": "text/vcard" },
    body: vcard,
  });
  if (!imported.ok) throw new Error(`contacts import ${imported.status}`);

  return {
    user,
    data: [
      ...Object.values(LONG),
      email,
      email.split("@")[0],
      "maximiliane@example.test",
      "berenice@example.test",
      "Bonjour, voici le rapport.",
      "kiv",
    ],
  };
}

type Language = "en" | "fr";
const textsOf = (language: Language): Texts => (language === "fr" ? { ...en, ...fr } : en);

async function signedIn(
  seeded: Seeded,
  language: Language,
  width: number,
): Promise<{ page: Page; t: Texts }> {
  const context = await browser.newContext({
    viewport: { width, height: 860 },
    locale: language === "fr" ? "fr-FR" : "en-US",
    timezoneId: "Europe/Paris",
  });
  const page = await context.newPage();
  page.on("dialog", (dialog) => void dialog.accept());
  await submitSignIn(page, baseUrl, seeded.user);
  await page.waitForURL((url) => url.pathname === "/mail");
  await mailRows(page).first().waitFor();
  return { page, t: textsOf(language) };
}

/** A screen of the walk: how to reach it from the mail screen with nothing open, and back. */
interface Screen {
  name: string;
  open: (page: Page, t: Texts) => Promise<void>;
  close?: (page: Page, t: Texts) => Promise<void>;
}

const dialog = (page: Page, name: string) => page.getByRole("dialog", { name, exact: true });

async function fromAccountMenu(page: Page, t: Texts, item: string): Promise<void> {
  await page.getByRole("button", { name: t.userMenu, exact: true }).click();
  await page.getByRole("menuitem", { name: item, exact: true }).click();
}

/** Waits for loading to end (a spinner that stays is part of what the screen shows) and fonts. */
async function settled(page: Page): Promise<void> {
  await page
    .waitForFunction(() => !document.querySelector(".kit-spinner"), undefined, { timeout: 5_000 })
    .catch(() => undefined);
  await page.evaluate(() => document.fonts.ready);
}

const narrow = async (page: Page) => (await page.locator(".mail-page--narrow").count()) > 0;

const openSettingsSection = (section: keyof Texts) => async (page: Page, t: Texts) => {
  await fromAccountMenu(page, t, t.settingsOpen);
  const box = dialog(page, t.settingsTitle);
  await box.waitFor();
  await box.getByRole("button", { name: t[section] as string, exact: true }).click();
  await settled(page);
};
const closeSettings = async (page: Page, t: Texts) => {
  await dialog(page, t.settingsTitle)
    .getByRole("button", { name: t.settingsClose })
    .first()
    .click();
};

/** The screens and dialogs of a signed-in user, in the order the walk visits them. */
const SCREENS: Screen[] = [
  { name: "mail", open: async (page) => settled(page) },
  {
    name: "mail, folders",
    open: async (page) => {
      if (await narrow(page)) {
        await page.locator(".mail-list__title-row button").first().click();
      }
      await page.getByText(LONG.folder).first().waitFor();
      await settled(page);
    },
    close: async (page) => {
      if (await narrow(page)) {
        const width = page.viewportSize()?.width ?? 420;
        await page.mouse.click(width - 4, 400);
        await page.locator(".mail-page__overlay").waitFor({ state: "detached" });
      }
    },
  },
  {
    name: "mail, reading pane",
    open: async (page) => {
      await mailRows(page).first().click();
      await page.locator(".mail-card--open").waitFor();
      await settled(page);
    },
    close: async (page, t) => {
      if (await narrow(page)) {
        await page.getByRole("button", { name: t.composeBack, exact: true }).click();
        await mailRows(page).first().waitFor();
      }
    },
  },
  {
    name: "mail, compose",
    open: async (page, t) => {
      if (await narrow(page)) await page.locator(".mail-list__title-row button").first().click();
      await page.getByRole("button", { name: t.compose, exact: true }).first().click();
      await page.locator(".compose").waitFor();
      await page.getByTestId("compose-file-input").setInputFiles({
        name: LONG.attachment,
        mimeType: "application/pdf",
        buffer: Buffer.from("%PDF-1.4\n%seen\n"),
      });
      await page.locator(".compose").getByText(LONG.attachment).first().waitFor();
      await settled(page);
    },
    close: async (page, t) => {
      await page
        .locator(".compose")
        .getByRole("button", { name: t.composeDiscard })
        .first()
        .click();
      await page.locator(".compose").waitFor({ state: "detached" });
    },
  },
  {
    name: "account menu",
    open: async (page, t) => {
      await page.getByRole("button", { name: t.userMenu, exact: true }).click();
      await page.getByRole("menu", { name: t.userMenu }).waitFor();
    },
    close: async (page) => {
      await page.keyboard.press("Escape");
    },
  },
  {
    name: "contacts",
    open: async (page, t) => {
      await fromAccountMenu(page, t, t.contactsOpen);
      const box = dialog(page, t.contactsTitle);
      await box.getByText(LONG.contact).first().click();
      await settled(page);
    },
    close: async (page) => {
      await page.keyboard.press("Escape");
      await page.getByRole("dialog").waitFor({ state: "detached" });
    },
  },
  {
    name: "import",
    open: async (page, t) => {
      await fromAccountMenu(page, t, t.importOpen);
      await dialog(page, t.importTitle).waitFor();
      await settled(page);
    },
    close: async (page) => {
      await page.keyboard.press("Escape");
      await page.getByRole("dialog").waitFor({ state: "detached" });
    },
  },
  {
    name: "settings, general",
    open: openSettingsSection("settingsTabGeneral"),
    close: closeSettings,
  },
  { name: "settings, filters", open: openSettingsSection("settingsFilters"), close: closeSettings },
  { name: "settings, sharing", open: openSettingsSection("settingsSharing"), close: closeSettings },
  {
    name: "agenda, month",
    open: async (page, t) => {
      await page.getByRole("link", { name: t.moduleAgenda }).first().click();
      await page.waitForURL((url) => url.pathname === "/agenda");
      await page.locator(".agenda-month-cell").first().waitFor();
      await page.getByText(LONG.event).first().waitFor();
      await settled(page);
    },
  },
  {
    name: "agenda, week",
    open: async (page, t) => {
      await page.getByRole("button", { name: t.agendaWeek, exact: true }).click();
      await page.getByText(LONG.event).first().waitFor();
      await settled(page);
    },
  },
  {
    name: "agenda, event editor",
    open: async (page) => {
      await page.getByText(LONG.event).first().click();
      await page.getByRole("dialog").waitFor();
      await settled(page);
    },
    close: async (page) => {
      await page.keyboard.press("Escape");
      await page.getByRole("dialog").waitFor({ state: "detached" });
    },
  },
];

/** Where to leave a screenshot of each screen visited, when a developer asks for them. */
const shotsDir = process.env.CORVANE_SCREENSHOTS;

/**
 * Visits every screen of a signed-in page and gives what `check` found on each; with
 * CORVANE_SCREENSHOTS set, leaves a picture of each screen there, named after `walkName`.
 */
async function walk(
  page: Page,
  t: Texts,
  walkName: string,
  check: (screen: string) => Promise<string[]>,
): Promise<string[]> {
  const findings: string[] = [];
  for (const screen of SCREENS) {
    await screen.open(page, t);
    if (shotsDir) {
      const file = `${walkName}-${screen.name}`.replace(/[^a-z0-9]+/gi, "-");
      await page.screenshot({ path: join(shotsDir, `${file}.png`) });
    }
    findings.push(...(await check(screen.name)));
    await screen.close?.(page, t);
  }
  return findings;
}

/** The screens before signing in, checked in a fresh context. */
async function signedOutFindings(
  language: Language,
  check: (page: Page, screen: string) => Promise<string[]>,
): Promise<string[]> {
  const context = await browser.newContext({
    viewport: { width: 1400, height: 860 },
    locale: language === "fr" ? "fr-FR" : "en-US",
  });
  const page = await context.newPage();
  const findings: string[] = [];
  for (const path of ["/login", "/signup", "/reset"]) {
    await page.goto(`${baseUrl}${path}`);
    await page.locator("main, form").first().waitFor();
    await settled(page);
    findings.push(...(await check(page, path)));
  }
  return findings;
}

const PANES = [
  ".frame-rail",
  ".frame-main",
  ".mail-page__folders",
  ".mail-page__list",
  ".mail-page__reading",
  ".compose",
];

describe("what a person sees", () => {
  let seeded: Seeded;
  beforeAll(async () => {
    seeded = await seedUser();
  });

  test.each(["en", "fr"] as const)(
    "every screen and dialog passes the accessibility rules (%s)",
    async (language) => {
      const findings = await signedOutFindings(language, (page, screen) =>
        axeFindings(page, screen),
      );
      const { page, t } = await signedIn(seeded, language, 1400);
      findings.push(
        ...(await walk(page, t, `axe-${language}`, (screen) => axeFindings(page, screen))),
      );
      expect(findings.join("\n")).toBe("");
    },
    180_000,
  );

  test("the French check tells English and unknown texts from French, data and dates", () => {
    const shown = (texts: string[]) => texts.map((text) => ({ text, where: "p" }));
    expect(
      notFrench(
        shown([
          fr.folderRoleInbox!,
          fr.recipientCount!(3),
          fr.removeRecipient!(LONG.contact),
          fr.recipientMe!,
          LONG.subject,
          LONG.subject.slice(0, 40) + "…",
          "vendredi 4 décembre 2026",
          "07:48",
          "15 B",
          "ann@example.test",
          "Français",
        ]),
        [LONG.subject, LONG.contact],
      ),
    ).toEqual([]);
    expect(
      notFrench(shown(["Inbox", "Send automatic replies", "to me", "Loading", "attachment"]), []),
    ).toEqual([
      'p: "Inbox" (the English text)',
      'p: "Send automatic replies" (the English text)',
      'p: "to me"',
      'p: "Loading" (the English text)',
      'p: "attachment"',
    ]);
  });

  test("the French interface shows only French, besides the user's own data", async () => {
    const findings = await signedOutFindings("fr", async (page, screen) =>
      notFrench(await shownTexts(page), []).map((f) => `${screen}: ${f}`),
    );
    const { page, t } = await signedIn(seeded, "fr", 1400);
    findings.push(
      ...(await walk(page, t, "french", async (screen) =>
        notFrench(await shownTexts(page), seeded.data).map((f) => `${screen}: ${f}`),
      )),
    );
    expect(findings.join("\n")).toBe("");
  }, 120_000);

  test.each([
    [1400, "en"],
    [420, "en"],
    [420, "fr"],
  ] as const)(
    "overlong names, subjects and titles stay inside their panes at %i px (%s)",
    async (width, language) => {
      const { page, t } = await signedIn(seeded, language, width);
      const findings = await walk(page, t, `layout-${width}-${language}`, async (screen) =>
        (await overflowingElements(page, PANES)).map((f) => `${screen}: ${f}`),
      );
      expect(findings.join("\n")).toBe("");
    },
    120_000,
  );
});
