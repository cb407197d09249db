// @vitest-environment node
// The home screen's reads and the documents operations against the real server.
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { startServer, type RunningServer } from "../../test-support/server";
import { WorkspaceClient } from "../api/client";
import { JmapError } from "../api/jmapError";
import { demoAccount } from "../api/testing/demo";
import { signIn } from "../api/testing/signIn";
import { createDoc, deleteDoc, getDoc, homeSource, listDocs, saveDoc } from "./homeApi";
import { inboxOf } from "./homeRules";

let server: RunningServer;
let bob: WorkspaceClient;
let dave: WorkspaceClient;

async function clientFor(email: string): Promise<WorkspaceClient> {
  const account = demoAccount(server.dataDir, email);
  const { transport } = await signIn(server.baseUrl, account.email, account.password);
  return new WorkspaceClient(transport, server.baseUrl);
}

beforeAll(async () => {
  server = await startServer({ args: ["--seed", "demo"] });
  bob = await clientFor("bob@kiv.test");
  dave = await clientFor("dave@kiv.test");
}, 60_000);

afterAll(async () => {
  await server?.stop();
});

const failure = (promise: Promise<unknown>) =>
  promise.then(
    () => "no failure",
    (e: unknown) => (e instanceof JmapError ? e.message : String(e)),
  );

describe("documents", () => {
  test("are created, saved, read, listed without blocks and deleted; others' answer 404", async () => {
    const doc = await createDoc(bob, "Plan");
    expect(doc).toMatchObject({ title: "Plan", blocks: [] });
    const blocks = [
      { type: "paragraph", text: "Hello" },
      { type: "list", items: ["a"] },
    ];
    await saveDoc(bob, doc.id, "Plan v2", blocks);
    expect(await getDoc(bob, doc.id)).toMatchObject({ id: doc.id, title: "Plan v2", blocks });
    const listed = await listDocs(bob);
    expect(listed.map((d) => d.id)).toContain(doc.id);
    expect(listed.every((d) => !("blocks" in d))).toBe(true);

    expect(await failure(getDoc(dave, doc.id))).toBe("getDoc 404");
    expect(await failure(saveDoc(dave, doc.id, "Mine", []))).toBe("saveDoc 404");
    expect(await failure(deleteDoc(dave, doc.id))).toBe("deleteDoc 404");
    expect(await listDocs(dave)).toEqual([]);

    await deleteDoc(bob, doc.id);
    expect(await failure(getDoc(bob, doc.id))).toBe("getDoc 404");
    expect(await failure(deleteDoc(bob, doc.id))).toBe("deleteDoc 404");
  });

  test("an oversized save fails with its status and leaves the document as it was", async () => {
    const doc = await createDoc(bob, "Small");
    const huge = [{ text: "x".repeat(1024 * 1024) }];
    expect(await failure(saveDoc(bob, doc.id, "Huge", huge))).toBe("saveDoc 413");
    expect(await getDoc(bob, doc.id)).toMatchObject({ title: "Small", blocks: [] });
    await deleteDoc(bob, doc.id);
  });
});

describe("home reads", () => {
  test("read the own account's headers, never a body or its preview", async () => {
    const source = homeSource(bob);
    const inbox = inboxOf(await source.mailboxes());
    expect(inbox?.role).toBe("inbox");
    const recent = await source.emailHeaders(inbox!.id, 8);
    expect(recent.length).toBeGreaterThan(0);
    expect(recent.length).toBeLessThanOrEqual(8);
    for (const row of recent) {
      expect(Object.keys(row).sort()).toEqual(
        ["from", "id", "keywords", "mailboxIds", "receivedAt", "subject", "threadId"].sort(),
      );
    }
    const starred = await source.flaggedHeaders(8);
    expect(starred.every((r) => r.keywords?.$flagged === true)).toBe(true);
  });
});
