// @vitest-environment node
// The workspace client against the real workspace server, started with demo data and signed in
// through the OAuth flow as Alice, who also sees Bob's shared mailbox.
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { freePort, startServer, type RunningServer } from "../../../test-support/server";
import { WorkspaceClient } from "../../api/client";
import type { Transport } from "../../api/core";
import type { EmailHeader } from "../../api/messages";
import { headerPropertiesFor, textBodyOf } from "../../api/messages";
import { demoAccount } from "../../api/testing/demo";
import { signIn } from "../../api/testing/signIn";
import {
  blockSender,
  destroy,
  destroyMany,
  downloadAttachment,
  email,
  emailHeaders,
  flaggedHeaders,
  move,
  moveMany,
  moveToFolder,
  searchEmails,
  setFlagDue,
  setFlagged,
  setSeen,
  setSeenMany,
  snooze,
  threadEmails,
  unsubscribe,
} from "./messages";
import {
  categories,
  createCategory,
  deleteCategory,
  setCategory,
  setCategoryMany,
  updateCategory,
} from "./categories";

let server: RunningServer;
let client: WorkspaceClient;
let transport: Transport;
let own: string;

beforeAll(async () => {
  server = await startServer({ args: ["--seed", "demo"] });
  const alice = demoAccount(server.dataDir, "alice@kiv.test");
  ({ transport } = await signIn(server.baseUrl, alice.email, alice.password));
  client = new WorkspaceClient(transport, server.baseUrl);
  own = await client.ownAccountId();
}, 60_000);

afterAll(async () => {
  await server?.stop();
});

async function folder(role: string, account?: string): Promise<string> {
  const list = account ? await client.mailboxesFor(account) : await client.mailboxes();
  const found = list.find((m) => m.role === role);
  if (!found) throw new Error(`no ${role} folder`);
  return found.id;
}

async function bySubject(role: string, subject: string): Promise<EmailHeader> {
  const found = (await emailHeaders(client, await folder(role))).find((m) => m.subject === subject);
  if (!found) throw new Error(`no message "${subject}" in ${role}`);
  return found;
}

async function header(id: string): Promise<EmailHeader> {
  const found = await email(client, id);
  if (!found) throw new Error(`no message ${id}`);
  return found;
}

function outbox(extension: string): string[] {
  const dir = join(server.dataDir, "outbox");
  try {
    return readdirSync(dir)
      .filter((name) => name.endsWith(extension))
      .map((name) => readFileSync(join(dir, name), "utf8"));
  } catch {
    return [];
  }
}

describe("session and accounts", () => {
  test("the session gives the own account, the flags and absolute URLs", async () => {
    const session = await client.session();
    for (const url of [
      session.apiUrl,
      session.eventSourceUrl,
      session.downloadUrl,
      session.uploadUrl,
    ]) {
      expect(url.startsWith(server.baseUrl)).toBe(true);
    }
    expect(await client.accountId()).toBe(own);
    expect(await client.isAdmin()).toBe(true);
    expect(await client.aiEnabled()).toBe(false);
    expect(await client.sendableAddresses()).toContain("alice@kiv.test");
  });

  test("Bob's mailbox is shared with Alice, and becomes the active account on request", async () => {
    const shared = await client.sharedMailboxes();
    expect(shared).toEqual([
      { id: expect.any(String), name: "bob@kiv.test", canSend: true, readOnly: false },
    ]);
    const bob = shared[0].id;
    const lists = await client.mailboxListsFor([own, bob]);
    expect(Object.keys(lists)).toEqual([own, bob]);
    client.setActiveAccountId(bob);
    try {
      expect(await client.accountId()).toBe(bob);
      const bobsInbox = await emailHeaders(client, await folder("inbox"));
      expect(bobsInbox.map((m) => m.subject)).toContain("Lunch on Friday?");
      expect(new Set((await client.mailboxes()).map((m) => m.id))).toEqual(
        new Set(lists[bob].map((m) => m.id)),
      );
    } finally {
      client.setActiveAccountId(null);
    }
    expect(await client.accountId()).toBe(own);
  });
});

describe("mailboxes", () => {
  test("every account has the eight role folders", async () => {
    const roles = (await client.mailboxes()).map((m) => m.role).filter(Boolean);
    expect(new Set(roles)).toEqual(
      new Set(["inbox", "snoozed", "drafts", "scheduled", "sent", "archive", "junk", "trash"]),
    );
  });

  test("a folder is created, nested, renamed, coloured, moved to the top and deleted", async () => {
    const parent = await client.createMailbox("Trips");
    const child = await client.createMailbox("Rome", parent);
    const find = async (id: string) => (await client.mailboxes()).find((m) => m.id === id);
    expect(await find(parent)).toMatchObject({ name: "Trips", parentId: null, role: null });
    expect(await find(child)).toMatchObject({ name: "Rome", parentId: parent });

    await client.renameMailbox(child, "Roma");
    await client.setMailboxColor(child, "#7b6cae");
    expect(await find(child)).toMatchObject({ name: "Roma", color: "#7b6cae" });
    await client.setMailboxColor(child, null);
    await client.moveMailbox(child, null);
    expect(await find(child)).toMatchObject({ color: null, parentId: null });

    await client.deleteMailbox(child);
    await client.deleteMailbox(parent);
    expect(await find(child)).toBeUndefined();
    expect(await find(parent)).toBeUndefined();
  });

  test.each<[string, (c: WorkspaceClient) => Promise<unknown>, string]>([
    [
      "colouring a folder that is gone",
      (c) => c.setMailboxColor("b999999", "#3f7cac"),
      "could not set the label color",
    ],
    [
      "renaming a folder that is gone",
      (c) => c.renameMailbox("b999999", "X"),
      "could not rename the folder",
    ],
    [
      "moving a folder that is gone",
      (c) => c.moveMailbox("b999999", null),
      "could not move the folder",
    ],
    [
      "deleting a folder that is gone",
      (c) => c.deleteMailbox("b999999"),
      "could not delete the folder",
    ],
    ["creating a folder without a name", (c) => c.createMailbox(""), "could not create the folder"],
  ])("%s fails", async (_, operation, message) => {
    await expect(operation(client)).rejects.toMatchObject({ name: "JmapError", message });
  });
});

describe("categories", () => {
  test("the account's categories carry their keyword", async () => {
    const list = await categories(client);
    expect(list.map((c) => c.name)).toEqual(expect.arrayContaining(["Work", "Personal"]));
    for (const category of list) expect(category.keyword).toBe(`$category_${category.id}`);
  });

  test("a category is created, put on messages, listed by, changed, taken off and deleted", async () => {
    const created = await createCategory(client, "Travel", null);
    expect(created.id).toEqual(expect.any(String));
    const inbox = await folder("inbox");
    const [first, second] = await emailHeaders(client, inbox);

    await setCategory(client, first.id, created.id, true);
    await setCategoryMany(client, [second.id], created.id, true);
    const tagged = await emailHeaders(client, inbox, 60, created.id);
    expect(tagged.map((m) => m.id).sort()).toEqual([first.id, second.id].sort());

    await updateCategory(client, created.id, "Trips", "#c0603e");
    let stored = (await categories(client)).find((c) => c.id === created.id);
    expect(stored).toMatchObject({ name: "Trips", color: "#c0603e" });
    await updateCategory(client, created.id, "Trips", null);
    stored = (await categories(client)).find((c) => c.id === created.id);
    expect(stored?.color).toBeNull();

    await setCategoryMany(client, [first.id, second.id], created.id, false);
    expect(await emailHeaders(client, inbox, 60, created.id)).toEqual([]);
    await deleteCategory(client, created.id);
    expect((await categories(client)).some((c) => c.id === created.id)).toBe(false);
  });

  test.each<[string, (c: WorkspaceClient) => Promise<unknown>, string]>([
    [
      "changing a category that is gone",
      (c) => updateCategory(c, "c999999", "X", null),
      "could not update the category",
    ],
    [
      "deleting a category that is gone",
      (c) => deleteCategory(c, "c999999"),
      "could not delete the category",
    ],
    [
      "creating a category without a name",
      (c) => createCategory(c, "", null),
      "could not create the category",
    ],
  ])("%s fails", async (_, operation, message) => {
    await expect(operation(client)).rejects.toMatchObject({ name: "JmapError", message });
  });
});

describe("reading messages", () => {
  test("folder lists are newest first with the header properties only", async () => {
    const list = await emailHeaders(client, await folder("inbox"));
    expect(list.length).toBeGreaterThan(2);
    const times = list.map((m) => m.receivedAt);
    expect(times).toEqual([...times].sort().reverse());
    const properties = headerPropertiesFor(await client.session());
    for (const message of list) expect(Object.keys(message).sort()).toEqual([...properties].sort());
    expect(await emailHeaders(client, await folder("inbox"), 2)).toHaveLength(2);
  });

  test("search finds by text; blank search sends nothing", async () => {
    const found = await searchEmails(client, "  Oberkampf ");
    expect(found.map((m) => m.subject)).toEqual(["Lunch on Friday?"]);
    expect(await searchEmails(client, "   ")).toEqual([]);
  });

  test("the flagged view lists flagged mail from every folder", async () => {
    const subjects = (await flaggedHeaders(client)).map((m) => m.subject);
    expect(subjects).toEqual(expect.arrayContaining(["Lunch on Friday?", "Atlas kickoff plan"]));
  });

  test("a thread comes back whole, oldest first, with bodies and attachments", async () => {
    const latest = await bySubject("inbox", "Re: Quarterly report draft");
    const thread = await threadEmails(client, latest.threadId);
    expect(thread.map((m) => m.subject)).toEqual([
      "Quarterly report draft",
      "Re: Quarterly report draft",
      "Re: Quarterly report draft",
    ]);
    expect(textBodyOf(thread[0])).toContain("section 2");
    const csv = thread[2].attachments.find((a) => a.name === "q3-figures.csv");
    expect(csv).toBeDefined();
    const file = await downloadAttachment(client, csv!.blobId, csv!.name);
    expect(file.type).toMatch(/^text\/csv/);
    expect(await file.text()).toContain("March,160");
  });

  test("a single message is read with its bodies; an unknown one is none", async () => {
    const news = await bySubject("inbox", "Your weekly digest");
    const full = await email(client, news.id);
    expect(full?.["kiv:listUnsubscribe"]).toEqual({
      oneClick: true,
      mailto: "mailto:unsubscribe@updates.northwind.example",
      http: "https://updates.northwind.example/unsubscribe?u=42",
    });
    expect(full?.htmlBody.length).toBeGreaterThan(0);
    expect(await email(client, "m999999")).toBeUndefined();
    const raw = await downloadAttachment(client, news.blobId, "digest.eml");
    expect(await raw.text()).toContain("Subject: Your weekly digest");
  });
});

describe("changing messages", () => {
  test("read state and flag are set and cleared", async () => {
    const lunch = await bySubject("inbox", "Lunch on Friday?");
    await setSeen(client, lunch.id, true);
    expect((await header(lunch.id)).keywords.$seen).toBe(true);
    await setSeenMany(client, [lunch.id], false);
    expect((await header(lunch.id)).keywords.$seen).toBeUndefined();
    await setFlagged(client, lunch.id, false);
    expect((await header(lunch.id)).keywords.$flagged).toBeUndefined();
    await setFlagged(client, lunch.id, true);
    expect((await header(lunch.id)).keywords.$flagged).toBe(true);
  });

  test("messages move between folders and are destroyed", async () => {
    const [inbox, archive, trash] = await Promise.all(
      ["inbox", "archive", "trash"].map((r) => folder(r)),
    );
    const lunch = await bySubject("inbox", "Lunch on Friday?");
    await move(client, lunch.id, inbox, archive);
    expect((await header(lunch.id)).mailboxIds).toEqual({ [archive]: true });
    await moveMany(client, [lunch.id], archive, inbox);
    expect((await header(lunch.id)).mailboxIds).toEqual({ [inbox]: true });

    const prize = await bySubject("junk", "You have won a prize");
    await moveToFolder(client, [prize.id], trash);
    expect((await header(prize.id)).mailboxIds).toEqual({ [trash]: true });
    await destroy(client, prize.id);
    expect(await email(client, prize.id)).toBeUndefined();
    await destroyMany(client, []);
  });

  test("the follow-up date is stored and cleared", async () => {
    const plan = (await flaggedHeaders(client)).find((m) => m.subject === "Atlas kickoff plan")!;
    await setFlagDue(client, plan.id, Date.UTC(2031, 2, 14, 22, 59) / 1000);
    expect((await header(plan.id))["kiv:flagDue"]).toBe("2031-03-14T22:59:00Z");
    await setFlagDue(client, plan.id, null);
    expect((await header(plan.id))["kiv:flagDue"]).toBeNull();
  });

  test("snoozed mail waits in the snoozed folder", async () => {
    const [inbox, snoozed] = await Promise.all(["inbox", "snoozed"].map((r) => folder(r)));
    const report = await bySubject("inbox", "Quarterly report draft");
    await snooze(client, [report.id], inbox, Math.floor(Date.now() / 1000) + 86400);
    expect((await header(report.id)).mailboxIds).toEqual({ [snoozed]: true });
  });

  test("one-click unsubscribe is carried out (here: written to the outbox)", async () => {
    const news = await bySubject("inbox", "Your weekly digest");
    await unsubscribe(client, news.id);
    const requests = outbox(".http");
    expect(requests).toHaveLength(1);
    expect(requests[0]).toMatch(
      /^POST \/unsubscribe\?u=42 HTTP\/1\.1\r\nHost: updates\.northwind\.example\r\n/,
    );
  });

  test("a blocked sender's later mail goes to junk", async () => {
    await blockSender(client, "Bob@KIV.test");
    const bob = demoAccount(server.dataDir, "bob@kiv.test");
    const bobs = new WorkspaceClient(
      (await signIn(server.baseUrl, bob.email, bob.password)).transport,
      server.baseUrl,
    );
    const accountId = await bobs.ownAccountId();
    const drafts = (await bobs.mailboxes()).find((m) => m.role === "drafts")!.id;
    const draft = {
      mailboxIds: { [drafts]: true },
      keywords: { $draft: true },
      from: [{ name: "Bob Dupont", email: "bob@kiv.test" }],
      to: [{ name: null, email: "alice@kiv.test" }],
      subject: "Still there?",
      bodyValues: { text: { value: "Hello again." } },
      textBody: [{ partId: "text", type: "text/plain" }],
    };
    const created = await bobs.call([["Email/set", { accountId, create: { draft } }, "c"]], "c");
    const emailId = (created.created as Record<string, { id: string }>).draft.id;
    const envelope = { mailFrom: { email: "bob@kiv.test" }, rcptTo: [{ email: "alice@kiv.test" }] };
    await bobs.call(
      [["EmailSubmission/set", { accountId, create: { sub: { emailId, envelope } } }, "s"]],
      "s",
    );
    const subjects = async (role: string) =>
      (await emailHeaders(client, await folder(role))).map((m) => m.subject);
    expect(await subjects("junk")).toContain("Still there?");
    expect(await subjects("inbox")).not.toContain("Still there?");
  });
});

describe("failures", () => {
  test.each<[string, (c: WorkspaceClient) => Promise<unknown>, string]>([
    [
      "a thread that does not exist",
      (c) => threadEmails(c, "t999999"),
      "JMAP error: invalidResultReference",
    ],
    ["a follow-up date on an unknown message", (c) => setFlagDue(c, "m999999", 1), "flag-due 404"],
    ["snoozing an unknown message", (c) => snooze(c, ["m999999"], "b1", 1), "snooze 404"],
    ["blocking something that is no address", (c) => blockSender(c, "nobody"), "block 400"],
    [
      "downloading an unknown blob",
      (c) => downloadAttachment(c, "x999999", "a.txt"),
      "download 404",
    ],
  ])("%s fails", async (_, operation, message) => {
    const failure = operation(client);
    await expect(failure).rejects.toMatchObject({ name: "JmapError" });
    await expect(failure).rejects.toThrow(message);
  });

  test("unsubscribing from mail that offers no way fails", async () => {
    const lunch = await bySubject("inbox", "Lunch on Friday?");
    await expect(unsubscribe(client, lunch.id)).rejects.toThrow(/^unsubscribe 4\d\d$/);
  });

  test("a refused token fails discovery, requests and the change stream with their status", async () => {
    const badToken: Transport = (url, init = {}) => {
      const headers = new Headers(init.headers);
      headers.set("authorization", "Bearer not-a-token");
      return fetch(url, { ...init, headers });
    };
    await expect(new WorkspaceClient(badToken, server.baseUrl).session()).rejects.toThrow(
      "session 401",
    );
    // A client that read the session before its token stopped working:
    let valid = true;
    const expiring: Transport = (url, init) => (valid ? transport(url, init) : badToken(url, init));
    const c = new WorkspaceClient(expiring, server.baseUrl);
    await c.session();
    valid = false;
    await expect(c.mailboxes()).rejects.toThrow("request 401");
    await expect(c.subscribeChanges(() => undefined)).rejects.toThrow("eventsource 401");
  });
});

test("a server that cannot be reached fails discovery with the transport's message", async () => {
  const nowhere = `http://127.0.0.1:${await freePort()}`;
  const failure = new WorkspaceClient(fetch, nowhere).session();
  await expect(failure).rejects.toMatchObject({ name: "JmapError", message: "fetch failed" });
});

describe("change stream", () => {
  test("a change to the own account is reported on the open stream", async () => {
    const cancel = new AbortController();
    const reported = new Promise<string[]>((resolve) => {
      void client.subscribeChanges((ids) => resolve(ids), cancel.signal);
    });
    const lunch = await bySubject("inbox", "Lunch on Friday?");
    // The stream may open after the first change; change until it reports.
    let ids: string[] | undefined;
    for (let attempt = 0; attempt < 20 && !ids; attempt++) {
      await setSeen(client, lunch.id, attempt % 2 === 0);
      ids = await Promise.race([reported, new Promise<undefined>((r) => setTimeout(r, 250))]);
    }
    cancel.abort();
    expect(ids).toContain(own);
  });
});
