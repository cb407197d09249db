// @vitest-environment node
// The settings, filter and sharing operations of the client against the real server.
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { startServer, type RunningServer } from "../../test-support/server";
import { WorkspaceClient } from "./client";
import type { FilterRule } from "./mailSettings";
import { demoAccount } from "./testing/demo";
import { signIn } from "./testing/signIn";

let server: RunningServer;
let alice: WorkspaceClient;
let dave: WorkspaceClient;

async function clientFor(email: string): Promise<WorkspaceClient> {
  const account = demoAccount(server.dataDir, email);
  const { transport } = await signIn(server.baseUrl, account.email, account.password);
  return new WorkspaceClient(transport, server.baseUrl);
}

beforeAll(async () => {
  server = await startServer({ args: ["--seed", "demo"] });
  alice = await clientFor("alice@kiv.test");
  dave = await clientFor("dave@kiv.test");
}, 60_000);

afterAll(async () => {
  await server?.stop();
});

describe("mail settings", () => {
  test("signature, out-of-office and footer are stored and read back, the HTML cleaned", async () => {
    await alice.setSignature('<p>Alice</p><img src="https://t.example/p.gif">');
    await alice.setOutOfOffice(true, "Away", "Back soon.");
    await alice.setOrgFooter("<p>Kiv <script>x()</script></p>");
    const settings = await alice.mailSettings();
    expect(settings).toEqual({
      signature: "<p>Alice</p>",
      orgFooter: "<p>Kiv </p>",
      outOfOffice: { enabled: true, subject: "Away", message: "Back soon." },
    });
    expect((await dave.mailSettings()).orgFooter).toBe("<p>Kiv </p>");
    await alice.setOutOfOffice(false, "Away", "Back soon.");
  });

  test("the language of the mail the server writes follows the interface's", async () => {
    const stored = async () =>
      (
        (await (await dave.fetchPath("/settings/mail", { method: "GET" })).json()) as {
          language: string;
        }
      ).language;
    expect(await stored()).toBe("en");
    await dave.setMailLanguage("fr");
    expect(await stored()).toBe("fr");
    await expect(dave.setMailLanguage("xx")).rejects.toThrow("admin 400");
    await dave.setMailLanguage("en");
    expect(await stored()).toBe("en");
  });

  test("the footer is for administrators; failures carry the status", async () => {
    await expect(dave.setOrgFooter("<p>x</p>")).rejects.toThrow("admin 403");
    await expect(dave.setOutOfOffice(true, "", " ")).rejects.toThrow("admin 400");
  });
});

describe("filters", () => {
  test("the stored list comes back and replaces the one sent; a bad list fails with its status", async () => {
    const rule: FilterRule = {
      id: crypto.randomUUID(),
      name: "Bills",
      match: "all",
      conditions: [{ field: "subject", op: "contains", value: "invoice" }],
      actions: [{ type: "fileInto", mailbox: "Archive" }, { type: "markRead" }],
      enabled: true,
    };
    expect(await dave.saveFilters([rule])).toEqual([rule]);
    expect(await dave.filters()).toEqual([rule]);
    await expect(
      dave.saveFilters([{ ...rule, actions: [{ type: "delete" }, { type: "star" }] }]),
    ).rejects.toThrow("filters 400");
    expect(await dave.filters()).toEqual([rule]);
  });
});

describe("sharing my mailbox", () => {
  test("share, list and remove; a colleague outside the organisation is refused", async () => {
    const folders = await dave.mailboxesFor(await dave.ownAccountId());
    const inbox = folders.find((m) => m.role === "inbox")!.id;
    await dave.shareMyMailbox({
      email: "bob@kiv.test",
      canWrite: false,
      sendMode: "as",
      folders: [inbox],
    });
    const [bob] = await dave.myDelegates();
    expect(bob).toMatchObject({
      email: "bob@kiv.test",
      canWrite: true,
      sendMode: "as",
      folders: [inbox],
    });
    await expect(
      dave.shareMyMailbox({
        email: "dave@kiv.test",
        canWrite: true,
        sendMode: "none",
        folders: [],
      }),
    ).rejects.toThrow("admin 400");
    await expect(
      dave.shareMyMailbox({
        email: "someone@example.org",
        canWrite: true,
        sendMode: "none",
        folders: [],
      }),
    ).rejects.toThrow("admin 400");
    await dave.unshareMyMailbox(bob.id);
    expect(await dave.myDelegates()).toEqual([]);
  });
});
