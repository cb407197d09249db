// @vitest-environment node
// What the mail screen really calls, against the real workspace server with demo data: MailData
// loads folder trees and conversation windows (collapseThreads), opens a conversation, and keeps
// an open list fresh through Email/queryChanges after a change made elsewhere.
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { startServer, type RunningServer } from "../../../test-support/server";
import { WorkspaceClient } from "../../api/client";
import type { Transport } from "../../api/core";
import type { Mailbox } from "../../api/mailboxes";
import type { EmailHeader } from "../../api/messages";
import { RecordStore } from "../../api/recordStore";
import { demoAccount } from "../../api/testing/demo";
import { signIn } from "../../api/testing/signIn";
import { EMAIL, listKeyOf, MAILBOX, MailData, PAGE_SIZE, type ListFilter } from "./mailData";
import { emailHeaders, setFlagged } from "../api/messages";

let server: RunningServer;
let transport: Transport;
/** The JMAP methods of each request the screen's data sent, in order. */
let sent: string[][];

beforeAll(async () => {
  server = await startServer({ args: ["--seed", "demo"] });
  const alice = demoAccount(server.dataDir, "alice@kiv.test");
  const signedIn = await signIn(server.baseUrl, alice.email, alice.password);
  transport = async (url, init) => {
    if (typeof init?.body === "string" && init.body.includes('"methodCalls"')) {
      const calls = (JSON.parse(init.body) as { methodCalls: [string][] }).methodCalls;
      sent.push(calls.map(([name]) => name));
    }
    return signedIn.transport(url, init);
  };
}, 60_000);

afterAll(async () => {
  await server?.stop();
});

function screenData() {
  sent = [];
  const client = new WorkspaceClient(transport, server.baseUrl);
  const store = new RecordStore();
  return { client, store, data: new MailData(client, store) };
}

const rowsOf = (store: RecordStore, account: string, filter: ListFilter) =>
  store
    .window(listKeyOf(account, filter))
    .ids.map((id) => (id ? store.get<EmailHeader>(account, EMAIL, id) : undefined));

describe("the mail screen's data against the server", { timeout: 30_000 }, () => {
  test("the folder trees of the own and the shared account load in one request", async () => {
    const { client, store, data } = screenData();
    const own = await client.ownAccountId();
    const accounts = [own, ...(await client.sharedMailboxes()).map((s) => s.id)];
    expect(accounts.length).toBeGreaterThan(1);
    await data.loadMailboxes(accounts);
    expect(data.mailboxStatus(accounts).status).toBe("ready");
    for (const account of accounts)
      expect(store.all<Mailbox>(account, MAILBOX).map((m) => m.role)).toContain("inbox");
    expect(sent.filter((methods) => methods.includes("Mailbox/get"))).toHaveLength(1);
  });

  test("a folder lists one row per conversation; the flat list one per message", async () => {
    const { client, store, data } = screenData();
    const own = await client.ownAccountId();
    await data.loadMailboxes([own]);
    const inbox = store.all<Mailbox>(own, MAILBOX).find((m) => m.role === "inbox")!;
    const folder = { kind: "mailbox", mailboxId: inbox.id, categoryId: null } as const;
    const collapsed: ListFilter = { ...folder, conversations: true };
    await data.ensureRange(own, collapsed, 0, PAGE_SIZE, true);
    await data.ensureRange(own, folder, 0, PAGE_SIZE, true);

    const conversations = rowsOf(store, own, collapsed);
    const messages = rowsOf(store, own, folder);
    const threads = (rows: (EmailHeader | undefined)[]) => rows.map((m) => m?.threadId);
    expect(new Set(threads(conversations)).size).toBe(conversations.length);
    expect(new Set(threads(conversations))).toEqual(new Set(threads(messages)));
    expect(conversations.length).toBeLessThan(messages.length);
    const quarterly = conversations.find((m) => m?.subject === "Re: Quarterly report draft")!;
    const members = data.conversationMembers(own, collapsed, quarterly.id);
    // The row stands for the conversation's messages in the folder, oldest first.
    const inFolder = messages.filter((m) => m?.threadId === quarterly.threadId);
    expect(inFolder.length).toBeGreaterThan(0);
    expect(members.map((m) => m.id).sort()).toEqual(inFolder.map((m) => m!.id).sort());
    expect(members.map((m) => m.receivedAt)).toEqual(members.map((m) => m.receivedAt).sort());
    const queries = sent.flat().filter((name) => name === "Email/query");
    expect(queries).toHaveLength(2);

    const thread = await data.openThread(own, quarterly.threadId, []);
    expect(thread.map((m) => m.subject)).toEqual([
      "Quarterly report draft",
      "Re: Quarterly report draft",
      "Re: Quarterly report draft",
    ]);
  });

  test("a change made elsewhere reaches the open lists: query changes, else the range again", async () => {
    const { client, store, data } = screenData();
    const own = await client.ownAccountId();
    const flat: ListFilter = { kind: "flagged" };
    const collapsed: ListFilter = { kind: "flagged", conversations: true };
    await data.loadMailboxes([own]);
    await data.ensureRange(own, flat, 0, PAGE_SIZE, true);
    await data.ensureRange(own, collapsed, 0, PAGE_SIZE, true);
    const subjects = (filter: ListFilter) => rowsOf(store, own, filter).map((m) => m?.subject);
    const before = { flat: subjects(flat), collapsed: subjects(collapsed) };
    expect(before.flat).not.toContain("Your weekly digest");

    const elsewhere = new WorkspaceClient(transport, server.baseUrl);
    const inbox = store.all<Mailbox>(own, MAILBOX).find((m) => m.role === "inbox")!;
    const digest = (await emailHeaders(elsewhere, inbox.id)).find(
      (m) => m.subject === "Your weekly digest",
    )!;
    await setFlagged(elsewhere, digest.id, true);
    try {
      sent = [];
      await data.refresh(own, [own], null);
      // One request: the flat list's query changes, the conversations' range read again (the
      // server cannot calculate changes of collapsed threads).
      expect(sent).toHaveLength(1);
      expect(sent[0]).toContain("Email/queryChanges");
      expect(sent[0]).toContain("Email/query");
      for (const [filter, rows] of [
        [flat, before.flat],
        [collapsed, before.collapsed],
      ] as const) {
        expect(subjects(filter)).toContain("Your weekly digest");
        expect(subjects(filter)).toHaveLength(rows.length + 1);
      }
    } finally {
      await setFlagged(elsewhere, digest.id, false);
    }
  });
});
