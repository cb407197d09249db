// What the console's client puts on the wire and how it reads answers and refusals.
import { describe, expect, test } from "vitest";
import { JmapEngine } from "../api/core";
import { BASE, json, scriptedTransport } from "../api/testing/scriptedTransport";
import { AdminApi, AdminError, detailOf } from "./adminApi";

function apiAnswering(reply: () => Response) {
  const { transport, sent } = scriptedTransport(reply);
  return { api: new AdminApi(new JmapEngine(transport, BASE)), sent };
}

describe("admin client", () => {
  test("setGroupAddress without an address sends only the group id; with one, both", async () => {
    const { api, sent } = apiAnswering(() => json({}));
    await api.setGroupAddress("g1");
    await api.setGroupAddress("g1", "team@kiv.test");
    expect(sent.map((r) => r.body)).toEqual([
      { groupId: "g1" },
      { groupId: "g1", address: "team@kiv.test" },
    ]);
    expect(sent[0].headers["content-type"]).toBe("application/json");
  });

  test("ids in paths are percent-encoded", async () => {
    const { api, sent } = apiAnswering(() => json({ mailboxes: [], delegates: [] }));
    await api.deleteUser("a/b c");
    await api.deleteGroup("g?1");
    await api.adminUserMailboxes("u#1");
    await api.listDelegates("u/2");
    expect(sent.map((r) => `${r.method} ${r.url.slice(BASE.length)}`)).toEqual([
      "DELETE /admin/users/a%2Fb%20c",
      "DELETE /admin/groups/g%3F1",
      "GET /admin/users/u%231/mailboxes",
      "GET /admin/delegates/u%2F2",
    ]);
  });

  test("a 2xx answer without a JSON body counts as a failure", async () => {
    const { api } = apiAnswering(() => new Response("", { status: 200 }));
    await expect(api.deleteUser("u2")).rejects.toThrow();
  });

  test("a refusal fails with the status word and keeps the server's explanation", async () => {
    const { api } = apiAnswering(() => json({ detail: "That address is already in use." }, 409));
    const failure = await api.createUser("x@kiv.test", "password1").catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(AdminError);
    expect((failure as Error).message).toBe("admin 409");
    expect(detailOf(failure)).toBe("That address is already in use.");
  });

  test.each([
    ["no body", () => new Response("", { status: 500 })],
    ["a body without detail", () => json({ error: "x" }, 500)],
  ])("a refusal with %s has no explanation", async (_, reply) => {
    const { api } = apiAnswering(reply);
    expect(detailOf(await api.listUsers().catch((e: unknown) => e))).toBeUndefined();
  });

  test("an overlong explanation is cut", async () => {
    const { api } = apiAnswering(() => json({ detail: "x".repeat(5000) }, 400));
    const detail = detailOf(await api.listGroups().catch((e: unknown) => e));
    expect(detail?.length).toBe(301);
  });

  test("records are read defensively: missing lists are empty, odd values are dropped", async () => {
    const { api } = apiAnswering(() =>
      json({
        users: [{ id: "u1", email: "a@kiv.test", messageCount: "7", aliases: ["x@kiv.test", 3] }],
      }),
    );
    expect(await api.listUsers()).toEqual([
      {
        id: "u1",
        email: "a@kiv.test",
        isAdmin: false,
        messageCount: 0,
        storageBytes: 0,
        aliases: ["x@kiv.test"],
      },
    ]);
  });

  test("the audit log is asked a page at a time, older pages from the cursor", async () => {
    const { api, sent } = apiAnswering(() =>
      json({
        entries: [{ id: "e1", action: "user.create", target: null, actor: null, at: "x" }],
        nextCursor: "e1",
      }),
    );
    const first = await api.adminAuditLog(50);
    await api.adminAuditLog(50, first.older ?? undefined);
    expect(first.older).toBe("e1");
    expect(first.entries[0].detail).toBeNull();
    expect(sent.map((r) => r.url.slice(BASE.length))).toEqual([
      "/admin/audit?limit=50",
      "/admin/audit?limit=50&before=e1",
    ]);
  });
});
