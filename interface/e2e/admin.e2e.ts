// The administration console in Chromium against the real server: a new user who can sign in at
// once, an alias and a distribution list that receive mail, access to another user's Inbox that
// reaches the colleague's folder pane live, the denied page, French, accessibility, and every
// page and dialog at 1400 and 420 px with an overlong address. Every flow puts back what it
// changed, since all browser flows share one server.
import { mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { BrowserContext, Locator, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, inject, test } from "vitest";
import { en } from "../src/i18n/en";
import { fr } from "../src/i18n/fr";
import { readDemoAccounts, type DemoAccount } from "../test-support/server";
import { browserForFile, submitSignIn } from "./support/browser";
import { deliver, jmapSession } from "./support/mail";
import { axeFindings } from "./support/seen";

const baseUrl = inject("baseUrl");
const dataDir = inject("dataDir");

const chromium = browserForFile();

/** Where the screenshots go, for a person to look at. */
const shotsDir = process.env.CORVANE_SHOTS ?? join(tmpdir(), "corvane-admin-shots");

function demoUser(email: string): DemoAccount {
  const found = readDemoAccounts(dataDir).find((a) => a.email === email);
  if (!found) throw new Error(`no demo account ${email}`);
  return found;
}

const alice = () => demoUser("alice@kiv.test");
const unique = () => `${Date.now().toString(36)}${Math.floor(Math.random() * 1e4)}`;

interface Opened {
  context: BrowserContext;
  page: Page;
}

async function signedIn(
  user: Pick<DemoAccount, "email" | "password">,
  options: { locale?: string; width?: number } = {},
): Promise<Opened> {
  const context = await chromium.newContext({
    viewport: { width: options.width ?? 1400, height: 900 },
    locale: options.locale ?? "en-US",
  });
  const page = await context.newPage();
  await submitSignIn(page, baseUrl, user);
  await page.waitForURL((url) => url.pathname === "/mail");
  // A narrow window shows the message list first; the folder pane is behind its button.
  const ready = (options.width ?? 1400) < 700 ? ".mail-row" : ".mail-folder__open";
  await page.locator(ready).first().waitFor();
  return { context, page };
}

/** Opens a console page by typing its address, as alice unless another page is given. */
async function consolePage(page: Page, path: string, heading: string): Promise<Page> {
  await page.goto(`${baseUrl}${path}`);
  await page.getByRole("heading", { name: heading, level: 1 }).waitFor();
  await page.getByRole("status", { name: /Loading|Chargement/ }).waitFor({ state: "detached" });
  return page;
}

const userRow = (page: Page, email: string) =>
  page.locator(".admin-row").filter({ has: page.locator("strong", { hasText: email }) });

/** The administrator's own JSON calls, for setting up and putting back. */
const adminCalls = () => jmapSession(baseUrl, alice());

/** The subjects in a user's Inbox. */
async function inboxSubjects(user: Pick<DemoAccount, "email" | "password">): Promise<string[]> {
  const { accountId, call } = await jmapSession(baseUrl, user as DemoAccount);
  const boxes = await call([["Mailbox/get", { accountId, ids: null }, "m"]]);
  const inbox = (boxes[0][1].list as { id: string; role: string }[]).find(
    (m) => m.role === "inbox",
  )!;
  const res = await call([
    ["Email/query", { accountId, filter: { inMailbox: inbox.id } }, "q"],
    [
      "Email/get",
      {
        accountId,
        "#ids": { resultOf: "q", name: "Email/query", path: "/ids" },
        properties: ["subject"],
      },
      "g",
    ],
  ]);
  return (res[1][1].list as { subject: string }[]).map((m) => m.subject);
}

async function eventually<T>(read: () => Promise<T>, ok: (value: T) => boolean): Promise<T> {
  const until = Date.now() + 15_000;
  for (;;) {
    const value = await read();
    if (ok(value) || Date.now() > until) return value;
    await new Promise((r) => setTimeout(r, 250));
  }
}

/** English texts of the dictionary that French says otherwise, found as words on the page. */
async function englishOn(page: Page): Promise<string[]> {
  // Text the page marks as English (the server's own words) is not the interface's.
  const visible = await page.evaluate(() => {
    let text = document.body.innerText;
    for (const marked of document.body.querySelectorAll<HTMLElement>('[lang="en"]'))
      text = text.replace(marked.innerText, " ");
    return text;
  });
  const words = (text: string) =>
    new RegExp(`(^|[^\\p{L}])${text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}($|[^\\p{L}])`, "u");
  const english = Object.entries(en)
    .filter(
      ([key, value]) =>
        typeof value === "string" && value.length >= 3 && value !== fr[key as keyof typeof fr],
    )
    .map(([, value]) => value as string);
  return english.filter((text) => words(text).test(visible));
}

/** The page holds its width: nothing runs off the right side of the window. */
async function holdsWidth(page: Page): Promise<boolean> {
  return page.evaluate(() => {
    const content = document.querySelector(".admin-content") ?? document.body;
    return (
      document.documentElement.scrollWidth <= window.innerWidth + 1 &&
      content.scrollWidth <= content.clientWidth + 1
    );
  });
}

describe("administration console", () => {
  test("alice creates a user who can sign in at once in another browser", async () => {
    const { page } = await signedIn(alice());
    await consolePage(page, "/admin/users", "Users & mailboxes");
    const email = `erin-${unique()}@kiv.test`;
    await page.getByRole("button", { name: "Add user" }).click();
    const dialog = page.getByRole("dialog", { name: "Add user" });
    await dialog.getByLabel("Email").fill(email);
    await dialog.getByLabel("Password").fill("erin-password");
    await dialog.getByRole("button", { name: "Create user" }).click();
    await dialog.waitFor({ state: "detached" });
    await userRow(page, email).waitFor();
    try {
      // A second browser, not a second tab: nothing of alice's session is shared.
      const { page: erin } = await signedIn({ email, password: "erin-password" });
      await erin.getByRole("button", { name: "Account" }).click();
      await erin.getByRole("menu").getByText(email).waitFor();
      // A refused creation (the address is now taken) keeps what was typed and says why.
      await page.getByRole("button", { name: "Add user" }).click();
      await dialog.getByLabel("Email").fill(email);
      await dialog.getByLabel("Password").fill("another-password");
      await dialog.getByRole("button", { name: "Create user" }).click();
      await dialog.getByRole("alert").getByText("Couldn't create that user").waitFor();
      expect(await dialog.getByLabel("Email").inputValue()).toBe(email);
      expect(await dialog.getByRole("alert").locator(".kit-failure-detail").count()).toBe(1);
    } finally {
      const calls = await adminCalls();
      const { users } = (await calls.json("GET", "/admin/users")) as {
        users: { id: string; email: string }[];
      };
      const made = users.find((u) => u.email === email);
      if (made) await calls.json("DELETE", `/admin/users/${encodeURIComponent(made.id)}`);
    }
  });

  test("an alias added on the users page receives mail in the user's Inbox", async () => {
    const bob = demoUser("bob@kiv.test");
    const { page } = await signedIn(alice());
    await consolePage(page, "/admin/users", "Users & mailboxes");
    const alias = `robert-${unique()}@kiv.test`;
    await userRow(page, bob.email)
      .getByRole("button", { name: /^Manage/ })
      .click();
    const dialog = page.getByRole("dialog", { name: bob.email });
    await dialog.getByRole("textbox", { name: "Aliases" }).fill(` ${alias} `);
    await dialog.getByRole("textbox", { name: "Aliases" }).press("Enter");
    await dialog.getByRole("button", { name: `Remove ${alias}` }).waitFor();
    await userRow(page, bob.email).getByText(alias, { exact: false }).waitFor();
    try {
      const subject = `To the alias ${unique()}`;
      await deliver(baseUrl, demoUser("dave@kiv.test"), alias, subject);
      const subjects = await eventually(
        () => inboxSubjects(bob),
        (list) => list.includes(subject),
      );
      expect(subjects).toContain(subject);
      const { page: bobPage } = await signedIn(bob);
      await bobPage.locator(".mail-row").filter({ hasText: subject }).first().waitFor();
    } finally {
      await (await adminCalls()).json("POST", "/admin/users/alias/remove", { address: alias });
    }
  });

  test("a list of two members delivers one message to each inbox", async () => {
    const bob = demoUser("bob@kiv.test");
    // carol signs in with a second factor: the two members are bob and dave
    const dave = demoUser("dave@kiv.test");
    const { page } = await signedIn(alice());
    await consolePage(page, "/admin/groups", "Groups & lists");
    const name = `Crew ${unique()}`;
    const address = `crew-${unique()}@kiv.test`;
    await page.getByRole("button", { name: "New group" }).click();
    const create = page.getByRole("dialog", { name: "New group" });
    await create.getByLabel("Group name").fill(name);
    await create.getByRole("button", { name: "Create group" }).click();
    await create.waitFor({ state: "detached" });
    const card = page
      .locator(".admin-row")
      .filter({ has: page.locator("strong", { hasText: name }) });
    try {
      await card.getByRole("button", { name: /^Manage/ }).click();
      let dialog = page.getByRole("dialog", { name });
      for (const member of [bob.email, dave.email]) {
        await dialog.getByRole("combobox", { name: "Add member…" }).selectOption({ label: member });
        await dialog.getByRole("button", { name: "Add member", exact: true }).click();
        await dialog.getByRole("button", { name: `Remove ${member}` }).waitFor();
      }
      await dialog.getByLabel("List address").fill(address);
      await dialog.getByRole("button", { name: "Save address" }).click();
      await dialog.waitFor({ state: "detached" });
      await card.getByText(`2 members · ${address}`).waitFor();
      await card.getByText("List", { exact: true }).waitFor();

      const subject = `To the list ${unique()}`;
      await deliver(baseUrl, alice(), address, subject);
      for (const member of [bob, dave]) {
        const subjects = await eventually(
          () => inboxSubjects(member),
          (list) => list.includes(subject),
        );
        expect(subjects.filter((s) => s === subject)).toHaveLength(1);
      }
      // The audit log lists what was done, newest first.
      await consolePage(page, "/admin/audit", "Audit log");
      await page.getByText("Changed a list address").first().waitFor();
      await page.locator(".admin-pill", { hasText: name }).first().waitFor();
      dialog = page.getByRole("dialog");
      expect(await dialog.count()).toBe(0);
    } finally {
      const calls = await adminCalls();
      const { groups } = (await calls.json("GET", "/admin/groups")) as {
        groups: { id: string; name: string }[];
      };
      const made = groups.find((g) => g.name === name);
      if (made) await calls.json("DELETE", `/admin/groups/${encodeURIComponent(made.id)}`);
    }
  });

  test("read-only access to dave's Inbox, given on the users page, reaches bob's folder pane live", async () => {
    const bob = demoUser("bob@kiv.test");
    const dave = demoUser("dave@kiv.test");
    const { page: bobPage } = await signedIn(bob);
    const shared = bobPage.locator(".mail-folders__shared");
    expect(await shared.getByText(dave.email).count()).toBe(0);

    const { page } = await signedIn(alice());
    await consolePage(page, "/admin/users", "Users & mailboxes");
    await userRow(page, dave.email)
      .getByRole("button", { name: /^Shared access/ })
      .click();
    const dialog = page.getByRole("dialog", { name: `Who can access ${dave.email}` });
    await dialog.getByRole("combobox", { name: "Add person…" }).selectOption({ label: bob.email });
    await dialog.getByRole("button", { name: "Add person" }).click();
    const row = dialog.locator(".admin-delegate").filter({ hasText: bob.email });
    try {
      await row.waitFor();
      await row
        .getByRole("combobox", { name: "Access level" })
        .selectOption({ label: "Read-only" });
      await expect
        .poll(() => row.getByRole("combobox", { name: "Access level" }).inputValue())
        .toBe("read");
      await row.getByRole("button", { name: "Limit to folders" }).click();
      await row.getByRole("checkbox", { name: "Inbox" }).check();
      await row.getByRole("button", { name: "Save folders" }).click();
      await row.locator(".admin-delegate-scope", { hasText: "Inbox" }).waitFor();

      // No reload on bob's side: the change stream tells his page.
      await shared.getByText(dave.email).waitFor({ timeout: 15_000 });
      await expect
        .poll(() => shared.locator(".mail-folder__open .mail-folder__name").allTextContents(), {
          timeout: 15_000,
        })
        .toEqual(["Inbox"]);
      const { delegates } = (await (
        await adminCalls()
      ).json("GET", `/admin/delegates/${encodeURIComponent(await idOf(dave.email))}`)) as {
        delegates: { email: string; canWrite: boolean; folders: string[] }[];
      };
      const grant = delegates.find((d) => d.email === bob.email)!;
      expect(grant.canWrite).toBe(false);
      expect(grant.folders).toHaveLength(1);
    } finally {
      await (
        await adminCalls()
      ).json("POST", "/admin/delegates/remove", {
        ownerId: await idOf(dave.email),
        delegateId: await idOf(bob.email),
      });
    }
  });

  test("a non-administrator who types /admin/users sees the denied page", async () => {
    const { page } = await signedIn(demoUser("bob@kiv.test"));
    await page.goto(`${baseUrl}/admin/users`);
    await page.getByRole("heading", { name: "Admin access required" }).waitFor();
    expect(await page.getByRole("navigation", { name: "Console sections" }).count()).toBe(0);
    await page.getByRole("link", { name: "Back to kiv" }).click();
    await page.waitForURL((url) => url.pathname === "/mail");
  });

  test("/admin and an unknown section show the Overview in place of the typed address", async () => {
    const { page } = await signedIn(alice());
    for (const path of ["/admin", "/admin/nowhere"]) {
      await page.goto(`${baseUrl}${path}`);
      await page.getByRole("heading", { name: "Overview", level: 1 }).waitFor();
      expect(new URL(page.url()).pathname).toBe("/admin/overview");
    }
    const users = page.locator(".admin-tile").filter({ hasText: "Users" });
    expect(Number(await users.locator(".admin-tile-value").innerText())).toBeGreaterThanOrEqual(4);
  });
});

/** The id of a user of alice's tenant, from the users list. */
async function idOf(email: string): Promise<string> {
  const { users } = (await (await adminCalls()).json("GET", "/admin/users")) as {
    users: { id: string; email: string }[];
  };
  const found = users.find((u) => u.email === email);
  if (!found) throw new Error(`no user ${email}`);
  return found.id;
}

describe("what a person sees", () => {
  // An address as long as a mailbox name may be: it must not push anything off the screen.
  const longLocal = "maximilian-alexander-theodor-von-und-zu-wolkenstein";
  const longEmail = `${longLocal}@kiv.test`;
  const groupName = "Internationale Koordinationsgruppe für Lieferketten und Logistikplanung";
  let longId = "";
  let groupId = "";

  beforeAll(async () => {
    const calls = await adminCalls();
    await calls.json("POST", "/admin/users", { email: longEmail, password: "long-password" });
    longId = await idOf(longEmail);
    await calls.json("POST", "/admin/users/alias", {
      userId: longId,
      address: `${longLocal}-sales@kiv.test`,
    });
    groupId = String((await calls.json("POST", "/admin/groups", { name: groupName })).id);
    await calls.json("POST", "/admin/groups/members", { groupId, userId: longId });
    await calls.json("POST", "/admin/groups/address", {
      groupId,
      address: `${longLocal}-list@kiv.test`,
    });
    await calls.json("POST", "/admin/delegates", {
      ownerId: longId,
      delegateId: await idOf("bob@kiv.test"),
      canWrite: true,
      sendMode: "on_behalf",
      folders: [],
    });
    mkdirSync(shotsDir, { recursive: true });
  });

  afterAll(async () => {
    const calls = await adminCalls();
    if (groupId) await calls.json("DELETE", `/admin/groups/${encodeURIComponent(groupId)}`);
    if (longId) await calls.json("DELETE", `/admin/users/${encodeURIComponent(longId)}`);
  });

  const languages: { locale: string; code: "en" | "fr"; t: typeof en }[] = [
    {
      locale: "en-US",
      code: "en",
      t: en,
    },
    {
      locale: "fr-FR",
      code: "fr",
      t: { ...en, ...fr },
    },
  ];

  test.each(languages.flatMap((language) => [1400, 420].map((width) => ({ ...language, width }))))(
    "every page and dialog at $width px in $code",
    async ({ locale, code, t, width }) => {
      const { page } = await signedIn(alice(), { locale, width });
      const problems: string[] = [];
      const look = async (name: string, scope?: Locator) => {
        await page.screenshot({ path: join(shotsDir, `${code}-${width}-${name}.png`) });
        if (!(await holdsWidth(page))) problems.push(`${name}: wider than the window`);
        if (scope) {
          const box = await scope.boundingBox();
          if (!box || box.x < 0 || box.x + box.width > width + 1)
            problems.push(`${name}: the dialog leaves the window`);
        }
        if (code === "fr") {
          const english = await englishOn(page);
          if (english.length) problems.push(`${name}: English ${JSON.stringify(english)}`);
        }
        problems.push(...(await axeFindings(page, name)));
      };

      await consolePage(page, "/admin/overview", t.adminOverview);
      await look("overview");

      await consolePage(page, "/admin/users", t.adminUsers);
      await userRow(page, longEmail).waitFor();
      await look("users");
      await page.getByRole("button", { name: t.adminAddUser }).click();
      const add = page.getByRole("dialog", { name: t.adminAddUser });
      await add.getByLabel(t.userEmail).fill(`${longLocal}-second@kiv.test`);
      await add.getByLabel(t.userPassword, { exact: true }).fill("short");
      await add.getByRole("button", { name: t.userCreate }).click();
      await add.getByRole("alert").waitFor();
      await look("user-add", add);
      await add.getByRole("button", { name: t.adminCancel }).click();
      await userRow(page, longEmail)
        .getByRole("button", { name: new RegExp(`^${t.userManage}`) })
        .click();
      const manage = page.getByRole("dialog", { name: longEmail });
      await manage
        .getByRole("button", { name: t.adminRemoveValue(`${longLocal}-sales@kiv.test`) })
        .waitFor();
      await look("user-manage", manage);
      await manage.locator("footer").getByRole("button", { name: t.userClose }).click();
      await userRow(page, longEmail)
        .getByRole("button", { name: new RegExp(`^${t.userShareAccess}`) })
        .click();
      const access = page.getByRole("dialog", { name: t.delegateTitle(longEmail) });
      await access.locator(".admin-delegate").first().waitFor();
      await access.getByRole("button", { name: t.delegateFoldersLabel }).first().click();
      await look("delegation", access);
      await access.locator("footer").getByRole("button", { name: t.delegateClose }).click();

      await consolePage(page, "/admin/groups", t.adminGroups);
      const card = page.locator(".admin-row").filter({ hasText: groupName });
      await card.waitFor();
      await look("groups");
      await page.getByRole("button", { name: t.adminNewGroup }).click();
      const create = page.getByRole("dialog", { name: t.adminNewGroup });
      await look("group-new", create);
      await create.getByRole("button", { name: t.adminCancel }).click();
      await card.getByRole("button", { name: new RegExp(`^${t.adminManage}`) }).click();
      const group = page.getByRole("dialog", { name: groupName });
      await group.getByRole("button", { name: t.adminRemoveValue(longEmail) }).waitFor();
      await look("group-manage", group);
      await group.locator("footer").getByRole("button", { name: t.groupClose }).click();

      await consolePage(page, "/admin/audit", t.adminAudit);
      await page.locator(".admin-audit-row").first().waitFor();
      await look("audit");

      // The demo domain, verified with its DKIM record.
      await consolePage(page, "/admin/domains", t.adminDomains);
      await page.locator(".admin-domain-row").first().waitFor();
      await look("domains");
      // The live checks answer within their deadlines even where DNS is out of reach.
      await consolePage(page, "/admin/security", t.adminSecurity);
      await page.locator(".admin-security-row").first().waitFor({ timeout: 30_000 });
      await look("security");

      await consolePage(page, "/admin/ai", t.adminAiProviders);
      await look("ai");

      const { page: bobPage } = await signedIn(demoUser("bob@kiv.test"), { locale, width });
      await bobPage.goto(`${baseUrl}/admin/users`);
      await bobPage.getByRole("heading", { name: t.adminDeniedTitle }).waitFor();
      await bobPage.screenshot({ path: join(shotsDir, `${code}-${width}-denied.png`) });
      if (code === "fr") {
        const english = await englishOn(bobPage);
        if (english.length) problems.push(`denied: English ${JSON.stringify(english)}`);
      }
      expect(problems).toEqual([]);
    },
    240_000,
  );
});
