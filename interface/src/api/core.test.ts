// @vitest-environment node
import { describe, expect, test } from "vitest";
import { WorkspaceClient } from "./client";
import { CAPABILITIES, type JmapSession } from "./core";
import {
  BASE,
  jmapTransport,
  json,
  scriptedTransport,
  sessionResource,
} from "./testing/scriptedTransport";
import { downloadUrlFor } from "./urlTemplates";

const clientOver = (
  session: JmapSession | (() => JmapSession),
  answer?: Parameters<typeof jmapTransport>[1],
) => {
  const { transport, sent } = jmapTransport(session, answer);
  return { client: new WorkspaceClient(transport, BASE), sent };
};

describe("account choice", () => {
  test.each([
    ["no active account", undefined, sessionResource(), "u1"],
    ["an active shared mailbox", "u2", sessionResource(), "u2"],
    ["an active id the session does not list", "gone", sessionResource(), "u1"],
    ["an active id naming an object member", "toString", sessionResource(), "u1"],
    ["a session without accounts", "u2", sessionResource({ accounts: undefined }), "u1"],
  ])("%s", async (_, active, session, expected) => {
    const { client } = clientOver(session);
    client.setActiveAccountId(active);
    expect(await client.accountId()).toBe(expected);
    expect(await client.ownAccountId()).toBe("u1");
  });

  test("clearing the active account returns to the own account", async () => {
    const { client } = clientOver(sessionResource());
    client.setActiveAccountId("u2");
    client.setActiveAccountId(null);
    expect(await client.accountId()).toBe("u1");
  });

  test("a session without a primary mail account fails every account-scoped operation", async () => {
    const { client, sent } = clientOver(sessionResource({ primaryAccounts: {} }));
    client.setActiveAccountId("u2");
    expect(await client.accountId()).toBe("u2");
    client.setActiveAccountId(null);
    await expect(client.accountId()).rejects.toThrow("no mail account");
    await expect(client.mailboxes()).rejects.toMatchObject({ name: "JmapError" });
    await expect(client.ownAccountId()).rejects.toThrow("no mail account");
    expect(sent.filter((r) => r.method === "POST")).toEqual([]);
  });
});

describe("session discovery", () => {
  test("the session is read once and its flags come from it", async () => {
    const { client, sent } = clientOver(
      sessionResource({ "kiv:aiEnabled": true, "kiv:sendAs": ["ada@example.test", "a@x.test"] }),
    );
    expect(await client.aiEnabled()).toBe(true);
    expect(await client.isAdmin()).toBe(false);
    expect(await client.sendableAddresses()).toEqual(["ada@example.test", "a@x.test"]);
    expect(sent.map((r) => r.url)).toEqual([`${BASE}/.well-known/jmap`]);
  });

  test("callers that ask while the session is on its way share one request", async () => {
    let release: () => void = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    const { transport, sent } = scriptedTransport(async () => {
      await held;
      return json(sessionResource());
    });
    const client = new WorkspaceClient(transport, BASE);
    const asked = [
      client.session(),
      client.accountId(),
      client.hasVendorMail(),
      client.sharedMailboxes(),
      client.isAdmin(),
    ];
    release();
    await Promise.all(asked);
    expect(sent.length).toBe(1);
    await client.aiEnabled();
    expect(sent.length).toBe(1);
  });

  test.each([
    ["a non-2xx status", () => json({}, 503), "session 503"],
    ["a transport failure", () => Promise.reject(new Error("session expired")), "session expired"],
    ["a transport failure without message", () => Promise.reject(new Error("")), "network error"],
  ])("%s fails, and nothing is cached", async (_, failing, message) => {
    let fail = true;
    const { transport } = scriptedTransport(() => (fail ? failing() : json(sessionResource())));
    const client = new WorkspaceClient(transport, BASE);
    await expect(client.session()).rejects.toMatchObject({ name: "JmapError", message });
    fail = false;
    expect((await client.session()).apiUrl).toBe(`${BASE}/jmap/api`);
  });

  test("shared mailboxes come from a fresh session, leaving out personal and own accounts", async () => {
    let session = sessionResource();
    const { client, sent } = clientOver(() => session);
    await client.session();
    session = sessionResource({
      accounts: {
        u1: { name: "ada@example.test", isPersonal: false, isReadOnly: false },
        u3: { name: "sales@example.test", isPersonal: false, isReadOnly: false },
        u2: { name: "team@example.test", isPersonal: false, isReadOnly: true, "kiv:canSend": true },
        u4: { name: "other@example.test", isPersonal: true, isReadOnly: false },
      },
    });
    expect(await client.sharedMailboxes()).toEqual([
      { id: "u3", name: "sales@example.test", canSend: false, readOnly: false },
      { id: "u2", name: "team@example.test", canSend: true, readOnly: true },
    ]);
    expect(sent.length).toBe(2);
    client.setActiveAccountId("u3");
    expect(await client.accountId()).toBe("u3");
  });

  test("without a primary mail account every non-personal account is shared", async () => {
    const { client } = clientOver(sessionResource({ primaryAccounts: undefined }));
    expect((await client.sharedMailboxes()).map((m) => m.id)).toEqual(["u2"]);
  });
});

describe("method calls", () => {
  test("a request declares the five capabilities in order and posts JSON to the API URL", async () => {
    const { client, sent } = clientOver(sessionResource(), () => [
      ["Mailbox/get", { list: [] }, "m"],
    ]);
    await client.mailboxes();
    const post = sent[1];
    expect(post.url).toBe(`${BASE}/jmap/api`);
    expect(post.headers["content-type"]).toBe("application/json");
    expect(post.body).toEqual({
      using: [...CAPABILITIES],
      methodCalls: [["Mailbox/get", { accountId: "u1", ids: null }, "m"]],
    });
  });

  test("only the capabilities the session advertises are declared, in the same order", async () => {
    const capabilities = {
      "urn:ietf:params:jmap:submission": {},
      "urn:ietf:params:jmap:core": {},
      "urn:ietf:params:jmap:mail": {},
      "urn:example:other": {},
    };
    const { client, sent } = clientOver(sessionResource({ capabilities }), () => [
      ["Mailbox/get", {}, "m"],
    ]);
    await client.mailboxes();
    expect((sent[1].body as { using: string[] }).using).toEqual([
      "urn:ietf:params:jmap:core",
      "urn:ietf:params:jmap:mail",
      "urn:ietf:params:jmap:submission",
    ]);
  });

  test.each([
    [
      "the wanted call id is absent",
      [["Mailbox/get", { list: [] }, "x"]],
      "missing method response",
    ],
    ["an error response without type", [["error", {}, "m"]], "JMAP error: unknown"],
    [
      "an error response",
      [["error", { type: "accountNotFound" }, "m"]],
      "JMAP error: accountNotFound",
    ],
  ])("%s fails", async (_, responses, message) => {
    const { client } = clientOver(sessionResource(), () => responses);
    await expect(client.mailboxes()).rejects.toMatchObject({ name: "JmapError", message });
  });

  test.each([
    ["a non-2xx status", () => json({}, 500), "request 500"],
    ["a transport failure", () => Promise.reject(new TypeError("fetch failed")), "fetch failed"],
  ])("%s of the request fails", async (_, failing, message) => {
    const { transport } = scriptedTransport((r) =>
      r.method === "GET" ? json(sessionResource()) : failing(),
    );
    const client = new WorkspaceClient(transport, BASE);
    await expect(client.mailboxes()).rejects.toMatchObject({ name: "JmapError", message });
  });
});

describe("session URLs given relative to the session resource", () => {
  test("are resolved against the URL the session was finally read from", async () => {
    const { transport, sent } = scriptedTransport((request) => {
      if (request.url.endsWith("/.well-known/jmap")) {
        const relative = sessionResource({
          apiUrl: "/jmap/api/",
          eventSourceUrl: "events/?types={types}&closeafter={closeafter}&ping={ping}",
          downloadUrl: "../download/{accountId}/{blobId}/{name}?accept={type}",
          uploadUrl: "//files.example.test/upload/{accountId}/",
        });
        return json(relative, 200, "https://jmap.example.test/v1/session");
      }
      if (request.method === "POST") return json({ methodResponses: [["Mailbox/get", {}, "m"]] });
      return new Response("", { status: 200 });
    });
    const client = new WorkspaceClient(transport, BASE);
    const session = await client.session();
    expect(session).toMatchObject({
      apiUrl: "https://jmap.example.test/jmap/api/",
      eventSourceUrl:
        "https://jmap.example.test/v1/events/?types={types}&closeafter={closeafter}&ping={ping}",
      downloadUrl: "https://jmap.example.test/download/{accountId}/{blobId}/{name}?accept={type}",
      uploadUrl: "https://files.example.test/upload/{accountId}/",
    });
    await client.mailboxes();
    await client.fetchUrl(
      downloadUrlFor(session.downloadUrl, await client.accountId(), "b 1", "a.txt"),
      "download",
    );
    expect(sent.slice(1).map((r) => r.url)).toEqual([
      "https://jmap.example.test/jmap/api/",
      "https://jmap.example.test/download/u1/b%201/a.txt?accept={type}",
    ]);
  });

  test("absolute URLs are kept exactly as the server gave them", async () => {
    const { client } = clientOver(sessionResource());
    expect(await client.session()).toEqual(sessionResource());
  });
});
