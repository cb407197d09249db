// The mail settings dialog in Chromium against the real server: a filter rule filing another
// user's mail, the out-of-office reply, sharing a mailbox limited to one folder, and French.
// Every flow puts back what it changed, since all browser flows share one server.
import type { Locator, Page } from "playwright-core";
import { describe, expect, inject, test } from "vitest";
import { readDemoAccounts, type DemoAccount } from "../test-support/server";
import { browserForFile, submitSignIn } from "./support/browser";
import { deliver, jmapSession } from "./support/mail";

const baseUrl = inject("baseUrl");
const dataDir = inject("dataDir");

const chromium = browserForFile();

function demoUser(email: string): DemoAccount {
  const found = readDemoAccounts(dataDir).find((a) => a.email === email);
  if (!found) throw new Error(`no demo account ${email}`);
  return found;
}

async function openMail(user: DemoAccount, locale = "en-US", withMail = true): Promise<Page> {
  const context = await chromium.newContext({ viewport: { width: 1280, height: 820 }, locale });
  const page = await context.newPage();
  await submitSignIn(page, baseUrl, user);
  await page.waitForURL((url) => url.pathname === "/mail");
  // Some demo users have no mail: their folders show that the page is ready.
  await (withMail ? rows(page).first() : page.locator(".mail-folder__open").first()).waitFor();
  return page;
}

const rows = (page: Page) => page.locator(".mail-row:not(.mail-row--placeholder)");
const row = (page: Page, subject: string) => rows(page).filter({ hasText: subject }).first();
const ownFolder = (page: Page, name: string) =>
  page.locator(".mail-folder__open").filter({ hasText: name }).first();

async function openSettings(page: Page, names = { account: "Account", settings: "Settings" }) {
  await page.getByRole("button", { name: names.account }).click();
  await page.getByRole("menuitem", { name: names.settings }).click();
  const dialog = page.getByRole("dialog");
  await dialog.getByRole("navigation").waitFor();
  return dialog;
}

/** JMAP calls as a user, through the OAuth sign-in the interface uses. */
async function jmapAs(user: DemoAccount) {
  const { accountId, call, json } = await jmapSession(baseUrl, user);
  const mailboxes = async () =>
    (await call([["Mailbox/get", { accountId, ids: null }, "m"]]))[0][1].list as {
      id: string;
      name: string;
      role: string | null;
    }[];
  const folderId = async (name: string) => {
    const found = (await mailboxes()).find((m) => m.name === name || m.role === name);
    if (!found) throw new Error(`no folder ${name}`);
    return found.id;
  };
  const ensureFolder = async (name: string) => {
    const found = (await mailboxes()).find((m) => m.name === name);
    if (found) return found.id;
    const made = await call([
      ["Mailbox/set", { accountId, create: { f: { name, parentId: null } } }, "s"],
    ]);
    return (made[0][1].created as Record<string, { id: string }>).f.id;
  };
  const subjectsIn = async (mailboxId: string) => {
    const res = await call([
      ["Email/query", { accountId, filter: { inMailbox: mailboxId } }, "q"],
      [
        "Email/get",
        {
          accountId,
          "#ids": { resultOf: "q", name: "Email/query", path: "/ids" },
          properties: ["subject", "mailboxIds"],
        },
        "g",
      ],
    ]);
    return res[1][1].list as { id: string; subject: string; mailboxIds: Record<string, boolean> }[];
  };
  const send = (to: string, subject: string) => deliver(baseUrl, user, to, subject, "Hello.");
  const addMessage = async (mailboxId: string, subject: string) => {
    await call([
      [
        "Email/set",
        {
          accountId,
          create: {
            m: {
              mailboxIds: { [mailboxId]: true },
              from: [{ email: "dan@example.org" }],
              to: [{ email: user.email }],
              subject,
              textBody: [{ partId: "1", type: "text/plain" }],
              bodyValues: { "1": { value: "Plan." } },
            },
          },
        },
        "c",
      ],
    ]);
  };
  return { accountId, call, json, folderId, ensureFolder, subjectsIn, send, addMessage };
}

async function choose(select: Locator, label: string) {
  await select.selectOption({ label });
}

describe("settings", () => {
  test("a rule 'subject contains invoice → Receipts' files another user's mail there, not in the Inbox", async () => {
    const bob = demoUser("bob@kiv.test");
    const alice = demoUser("alice@kiv.test");
    const bobApi = await jmapAs(bob);
    const receipts = await bobApi.ensureFolder("Receipts");
    const page = await openMail(bob);
    const dialog = await openSettings(page);
    await dialog.getByRole("button", { name: "Filters & rules" }).click();
    await dialog.getByRole("button", { name: "Add a rule" }).click();
    await choose(dialog.getByRole("combobox", { name: "Field" }), "Subject");
    await dialog.getByRole("textbox", { name: "value" }).fill("invoice");
    await dialog.getByRole("checkbox", { name: "Move to folder" }).check();
    await choose(dialog.getByRole("combobox", { name: "Move to folder" }), "Receipts");
    await dialog.getByRole("button", { name: "Save rule" }).click();
    await dialog.getByText('Subject ∋ "invoice" → Move to folder Receipts').waitFor();
    try {
      const subject = `March INVOICE ${Date.now()}`;
      await (await jmapAs(alice)).send(bob.email, subject);
      await dialog.getByRole("button", { name: "Close" }).first().click();
      await ownFolder(page, "Receipts").click();
      await row(page, subject).waitFor();
      await ownFolder(page, "Inbox").click();
      await rows(page).first().waitFor();
      expect(await row(page, subject).count()).toBe(0);
      const inReceipts = await bobApi.subjectsIn(receipts);
      expect(inReceipts.map((m) => m.subject)).toContain(subject);
    } finally {
      await bobApi.json("PUT", "/filters", { rules: [] });
    }
  });

  test("out of office: two mails from alice bring exactly one automatic reply", async () => {
    const bob = demoUser("bob@kiv.test");
    const alice = demoUser("alice@kiv.test");
    const page = await openMail(bob);
    const dialog = await openSettings(page);
    await dialog.getByRole("switch").check();
    const marker = `Away ${Date.now()}`;
    await dialog.getByRole("textbox", { name: /Subject \(optional\)/ }).fill(marker);
    await dialog.getByRole("textbox", { name: /I'm away until Monday/ }).fill("Back on Monday.");
    await dialog.getByRole("button", { name: "Save" }).click();
    await dialog.getByText("Saved.").waitFor();
    const bobApi = await jmapAs(bob);
    try {
      const aliceApi = await jmapAs(alice);
      await aliceApi.send(bob.email, `Lunch ${marker}`);
      await aliceApi.send(bob.email, `Lunch again ${marker}`);
      const inbox = await aliceApi.folderId("inbox");
      const replies = (await aliceApi.subjectsIn(inbox)).filter((m) => m.subject === marker);
      expect(replies).toHaveLength(1);
      // The reply reaches Alice's screen too.
      const alicePage = await openMail(alice);
      await row(alicePage, marker).waitFor();
    } finally {
      await bobApi.json("POST", "/settings/out-of-office", {
        enabled: false,
        subject: "",
        message: "",
      });
    }
  });

  test("sharing read-only with one folder: it appears in the colleague's pane at once, alone, and refuses a move", async () => {
    const bob = demoUser("bob@kiv.test");
    const dave = demoUser("dave@kiv.test");
    const bobApi = await jmapAs(bob);
    const projects = await bobApi.ensureFolder("Projects");
    const subject = `Plan ${Date.now()}`;
    await bobApi.addMessage(projects, subject);
    const davePage = await openMail(dave, "en-US", false);
    expect(await davePage.locator(".mail-folders__shared").getByText(bob.email).count()).toBe(0);

    const page = await openMail(bob);
    const dialog = await openSettings(page);
    await dialog.getByRole("button", { name: "Sharing" }).click();
    // Bob's demo mailbox is already shared with Alice: her row is listed.
    await dialog.locator(".settings-delegate-email", { hasText: "alice@kiv.test" }).waitFor();
    await dialog.getByRole("textbox", { name: "Colleague's email" }).fill(dave.email);
    await choose(dialog.getByRole("combobox", { name: "Access level" }).last(), "Read-only");
    await dialog.getByRole("checkbox", { name: "Limit access to specific folders" }).check();
    await dialog.getByRole("checkbox", { name: "Projects" }).check();
    await dialog.getByRole("button", { name: "Share", exact: true }).click();
    await dialog.locator(".settings-delegate-scope", { hasText: "Projects" }).waitFor();
    try {
      // No reload: the change stream tells Dave's page.
      const shared = davePage.locator(".mail-folders__shared");
      await shared.getByText(bob.email).waitFor({ timeout: 10_000 });
      const folders = shared.locator(".mail-folder__open");
      await folders.first().waitFor();
      expect(
        await shared.locator(".mail-folder__open .mail-folder__name").allTextContents(),
      ).toEqual(["Projects"]);
      await folders.first().click();
      await row(davePage, subject).click();
      await davePage.locator("body").click({ position: { x: 1200, y: 10 } });
      await davePage.keyboard.press("e");
      await davePage.waitForTimeout(1000);
      await row(davePage, subject).waitFor();
      const stillThere = await bobApi.subjectsIn(projects);
      expect(stillThere.map((m) => m.subject)).toContain(subject);
    } finally {
      const { delegates } = (await bobApi.json("GET", "/jmap/delegates")) as {
        delegates: { id: string; email: string }[];
      };
      for (const d of delegates.filter((x) => x.email === dave.email))
        await bobApi.json("POST", "/jmap/delegates/remove", { delegateId: d.id });
    }
  });

  test.each([
    {
      locale: "en-US",
      menu: { account: "Account", settings: "Settings" },
      texts: {
        signature: "Your signature",
        bold: "Bold",
        save: "Save",
        saved: "Saved.",
        close: "Close",
        compose: "Compose",
        newMessage: "New message",
        body: "Write your message…",
      },
    },
    {
      locale: "fr-FR",
      menu: { account: "Compte", settings: "Paramètres" },
      texts: {
        signature: "Votre signature",
        bold: "Gras",
        save: "Enregistrer",
        saved: "Enregistré.",
        close: "Fermer",
        compose: "Nouveau message",
        newMessage: "Nouveau message",
        body: "Rédigez votre message…",
      },
    },
  ])(
    "a signature set in settings ends a new message ($locale)",
    async ({ locale, menu, texts }) => {
      const dave = demoUser("dave@kiv.test");
      const page = await openMail(dave, locale, false);
      const dialog = await openSettings(page, menu);
      const marker = `Dave ${Date.now()}`;
      const editor = dialog.getByRole("textbox", { name: texts.signature });
      const bold = dialog.getByRole("toolbar").getByRole("button", { name: texts.bold });
      await editor.click();
      await page.keyboard.press("Control+A");
      await page.keyboard.press("Delete");
      await page.keyboard.type(marker);
      await page.keyboard.press("Enter");
      await page.keyboard.type("Kiv ");
      // Bold on at the caret, one word, bold off; then angle brackets typed as text.
      await bold.click();
      await page.keyboard.type("office");
      await bold.click();
      await page.keyboard.type(" <i>");
      await editor.locator("b", { hasText: "office" }).waitFor();
      await dialog.getByRole("button", { name: texts.save }).click();
      try {
        await dialog.getByText(texts.saved).waitFor();
        await dialog.getByRole("button", { name: texts.close }).first().click();
        await page.getByRole("button", { name: texts.compose }).click();
        const body = page
          .getByRole("dialog", { name: texts.newMessage })
          .getByRole("textbox", { name: texts.body });
        await body.getByText(marker).waitFor();
        // The bold word stays bold; the typed angle brackets stay words. (Typed spaces next to
        // formatting are kept as no-break spaces.)
        expect(await body.locator("b").allInnerTexts()).toEqual(["office"]);
        expect((await body.innerText()).replace(/\u00a0/g, " ")).toContain("Kiv office <i>");
        expect(await body.locator("i").count()).toBe(0);
      } finally {
        await (await jmapAs(dave)).json("POST", "/settings/signature", { signature: "" });
      }
    },
  );

  test("the dialog speaks French", async () => {
    const page = await openMail(demoUser("alice@kiv.test"), "fr-FR");
    const dialog = await openSettings(page, { account: "Compte", settings: "Paramètres" });
    await dialog.getByRole("heading", { name: "Paramètres du courrier" }).waitFor();
    await dialog.getByRole("button", { name: "Filtres et règles" }).waitFor();
    await dialog.getByRole("button", { name: "Organisation" }).waitFor();
    await dialog.getByText("Envoyer des réponses automatiques").waitFor();
    await dialog.getByRole("button", { name: "Enregistrer" }).waitFor();
  });

  test("a narrow window puts the sections in a row above the content", async () => {
    const page = await openMail(demoUser("alice@kiv.test"));
    await page.setViewportSize({ width: 600, height: 800 });
    const dialog = await openSettings(page);
    const nav = await dialog.getByRole("navigation").boundingBox();
    const content = await dialog.locator(".settings-content").boundingBox();
    expect(nav && content && nav.y + nav.height <= content.y + 1).toBe(true);
    // The signature's editor wraps its toolbar inside the content: nothing runs off the side.
    const toolbar = await dialog.getByRole("toolbar").boundingBox();
    const editor = await dialog.getByRole("textbox", { name: "Your signature" }).boundingBox();
    for (const box of [toolbar, editor])
      expect(box && content && box.x + box.width <= content.x + content.width + 1).toBe(true);
  });
});
