// @vitest-environment node
// What the mailbox, category and message operations put on the wire where a real server could
// not tell: members left out, null sent, nothing sent at all.
import { describe, expect, test } from "vitest";
import { WorkspaceClient } from "../../api/client";
import { htmlBodyOf, textBodyOf, unsubscribePageUrl, type FullEmail } from "../../api/messages";
import {
  BASE,
  jmapTransport,
  json,
  scriptedTransport,
  sessionResource,
} from "../../api/testing/scriptedTransport";
import {
  blockSender,
  destroyMany,
  email,
  emailHeaders,
  moveMany,
  moveToFolder,
  searchEmails,
  setFlagDue,
  setSeenMany,
  snooze,
  threadEmails,
  unsubscribe,
} from "./messages";
import { categories, createCategory, setCategoryMany, updateCategory } from "./categories";

type Call = [string, Record<string, unknown>, string];

function recording(
  answer: (calls: Call[]) => unknown[] = (calls) => calls.map(([n, , id]) => [n, {}, id]),
) {
  const { transport, sent } = jmapTransport(sessionResource(), answer);
  const client = new WorkspaceClient(transport, BASE);
  const calls = () =>
    sent
      .filter((r) => r.method === "POST" && r.url.endsWith("/jmap/api"))
      .map((r) => (r.body as { methodCalls: Call[] }).methodCalls);
  return { client, calls, sent };
}

describe("requests that leave members out or send null", () => {
  test.each<[string, (c: WorkspaceClient) => Promise<unknown>, Record<string, unknown>]>([
    [
      "createMailbox without a parent",
      (c) => c.createMailbox("Trips"),
      { create: { m: { name: "Trips" } } },
    ],
    [
      "createMailbox with a parent",
      (c) => c.createMailbox("Rome", "p1"),
      { create: { m: { name: "Rome", parentId: "p1" } } },
    ],
    [
      "setMailboxColor with null",
      (c) => c.setMailboxColor("f1", null),
      { update: { f1: { color: null } } },
    ],
    [
      "moveMailbox to the top",
      (c) => c.moveMailbox("f1", null),
      { update: { f1: { parentId: null } } },
    ],
    [
      "createCategory without a colour",
      (c) => createCategory(c, "Work", null),
      { create: { c: { name: "Work" } } },
    ],
    [
      "updateCategory clearing the colour",
      (c) => updateCategory(c, "k1", "Work", null),
      { update: { k1: { name: "Work", color: null } } },
    ],
  ])("%s", async (_, operation, change) => {
    const { client, calls } = recording((cs) =>
      cs.map(([name, , id]) => [name, { created: { m: { id: "new" }, c: { id: "new" } } }, id]),
    );
    await operation(client);
    expect(calls()[0][0][1]).toEqual({ accountId: "u1", ...change });
  });

  test("setFlagDue with null sends dueAt null", async () => {
    const { transport, sent } = scriptedTransport(() => json({}));
    await setFlagDue(new WorkspaceClient(transport, BASE), "e1", null);
    expect(sent[0]).toMatchObject({
      url: `${BASE}/jmap/flag-due`,
      method: "POST",
      body: { emailId: "e1", dueAt: null },
    });
    expect(sent[0].headers["content-type"]).toBe("application/json");
  });
});

describe("operations that send nothing", () => {
  test.each<[string, (c: WorkspaceClient) => Promise<unknown>]>([
    ["searchEmails with only white space", (c) => searchEmails(c, "  \t ")],
    ["setSeenMany with no ids", (c) => setSeenMany(c, [], true)],
    ["moveMany with no ids", (c) => moveMany(c, [], "a", "b")],
    ["moveToFolder with no ids", (c) => moveToFolder(c, [], "b")],
    ["destroyMany with no ids", (c) => destroyMany(c, [])],
    ["setCategoryMany with no ids", (c) => setCategoryMany(c, [], "k1", true)],
    ["the mailbox lists of no accounts", (c) => c.mailboxListsFor([])],
  ])("%s", async (_, operation) => {
    const { client, sent } = recording();
    const result = await operation(client);
    expect(sent).toEqual([]);
    if (result !== undefined) expect(result).toEqual(Array.isArray(result) ? [] : {});
  });
});

describe("reading messages", () => {
  const message = (id: string, receivedAt: string): Partial<FullEmail> => ({ id, receivedAt });

  test("a thread whose messages arrive out of order comes back oldest first", async () => {
    const { client } = recording((calls) => [
      ["Thread/get", { list: [{ id: "t", emailIds: ["a", "b", "c"] }] }, "t"],
      [
        "Email/get",
        {
          list: [
            message("b", "2024-09-03T09:12:00Z"),
            message("c", "2024-09-04T08:00:00Z"),
            message("a", "2024-09-01T23:59:59Z"),
          ],
        },
        calls[1][2],
      ],
    ]);
    expect((await threadEmails(client, "t")).map((m) => m.id)).toEqual(["a", "b", "c"]);
  });

  test("a missing list reads as empty, and a message that does not exist as none", async () => {
    const { client } = recording((calls) => calls.map(([name, , id]) => [name, {}, id]));
    expect(await client.mailboxes()).toEqual([]);
    expect(await categories(client)).toEqual([]);
    expect(await emailHeaders(client, "inbox")).toEqual([]);
    expect(await email(client, "nope")).toBeUndefined();
  });

  const part = (partId: string | null, type: string) => ({
    partId,
    type,
    blobId: "b",
    name: "",
    size: 0,
    cid: null,
  });

  test.each<[string, Partial<FullEmail>, string | undefined, string | undefined]>([
    [
      "text and HTML parts",
      {
        textBody: [part("1", "text/plain"), part("3", "text/plain")],
        htmlBody: [part("2", "text/html")],
        bodyValues: { "1": { value: "Hi" }, "2": { value: "<p>Hi</p>" }, "3": { value: "Bye" } },
      },
      "Hi\nBye",
      "<p>Hi</p>",
    ],
    [
      "a part without a value of its own or missing from bodyValues",
      {
        textBody: [part(null, "text/plain"), part("9", "text/plain")],
        htmlBody: [],
        bodyValues: {},
      },
      undefined,
      undefined,
    ],
    [
      "an HTML-only message listing its HTML part as text body",
      {
        textBody: [part("1", "text/html")],
        htmlBody: [part("1", "text/html")],
        bodyValues: { "1": { value: "<b>x</b>" } },
      },
      undefined,
      "<b>x</b>",
    ],
  ])("body text of %s", (_, fields, text, html) => {
    const email = fields as FullEmail;
    expect(textBodyOf(email)).toBe(text);
    expect(htmlBodyOf(email)).toBe(html);
  });
});

describe("JSON endpoints", () => {
  test.each<[string, (c: WorkspaceClient) => Promise<void>, string]>([
    ["setFlagDue", (c) => setFlagDue(c, "e1", 1700000000), "flag-due 404"],
    ["snooze", (c) => snooze(c, ["e1"], "inbox", 1700000000), "snooze 404"],
    ["unsubscribe", (c) => unsubscribe(c, "e1"), "unsubscribe 404"],
    ["blockSender", (c) => blockSender(c, "x@y.test"), "block 404"],
  ])("%s fails with its word and the status", async (_, operation, message) => {
    const { transport } = scriptedTransport(() => json({ detail: "no" }, 404));
    await expect(operation(new WorkspaceClient(transport, BASE))).rejects.toMatchObject({
      name: "JmapError",
      message,
    });
  });

  test("a transport failure surfaces as the transport's own error", async () => {
    const failure = new Error("session expired");
    const { transport } = scriptedTransport(() => Promise.reject(failure));
    await expect(blockSender(new WorkspaceClient(transport, BASE), "x@y.test")).rejects.toBe(
      failure,
    );
  });
});

test.each([
  ["https://lists.example.test/u?id=1", "https://lists.example.test/u?id=1"],
  ["http://lists.example.test/u", "http://lists.example.test/u"],
  ["javascript:alert(1)", undefined],
  ["data:text/html,<script>alert(1)</script>", undefined],
  ["file:///etc/passwd", undefined],
  ["not a url", undefined],
])("the unsubscribe page %s opens as %s", (http, expected) => {
  expect(unsubscribePageUrl({ oneClick: false, mailto: null, http })).toBe(expected);
});
