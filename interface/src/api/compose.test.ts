// @vitest-environment node
// What the sending operations put on the wire where a real server could not tell: members left
// out, encodings, and the error texts made from refusals.
import { describe, expect, test } from "vitest";
import { WorkspaceClient } from "./client";
import { draftObject, type DraftInput } from "./compose";
import {
  BASE,
  json,
  jmapTransport,
  scriptedTransport,
  sessionResource,
} from "./testing/scriptedTransport";

const base: DraftInput = {
  mailboxId: "d1",
  from: { name: null, email: "ada@example.test" },
  to: [],
  subject: "Hello",
  bodyText: "Hi",
};

describe("the draft object", () => {
  test("an empty To list is sent; empty Cc, Bcc, threading and attachments are not", () => {
    const draft = draftObject({
      ...base,
      cc: [],
      bcc: [],
      inReplyTo: [],
      references: [],
      attachments: [],
    });
    expect(draft).toEqual({
      mailboxIds: { d1: true },
      keywords: { $draft: true },
      from: [{ name: null, email: "ada@example.test" }],
      to: [],
      subject: "Hello",
      bodyValues: { text: { value: "Hi" } },
      textBody: [{ partId: "text", type: "text/plain" }],
    });
  });

  test("an empty HTML body gives a text-only message", () => {
    expect(draftObject({ ...base, bodyHtml: "" })).not.toHaveProperty("htmlBody");
  });

  test("HTML, attachments, Cc and threading ids are carried when given", () => {
    const draft = draftObject({
      ...base,
      bodyHtml: "<b>Hi</b>",
      cc: [{ name: "Bo", email: "bo@example.test" }],
      inReplyTo: ["<a@x>"],
      references: ["<r@x>", "<a@x>"],
      attachments: [{ blobId: "b1", type: "text/plain", name: "a.txt" }],
    });
    expect(draft.htmlBody).toEqual([{ partId: "html", type: "text/html" }]);
    expect(draft.bodyValues).toEqual({ text: { value: "Hi" }, html: { value: "<b>Hi</b>" } });
    expect(draft.attachments).toEqual([
      { blobId: "b1", type: "text/plain", name: "a.txt", disposition: "attachment" },
    ]);
    expect(draft.cc).toHaveLength(1);
    expect(draft.references).toEqual(["<r@x>", "<a@x>"]);
  });
});

describe("requests and refusals", () => {
  test("a replaced draft is destroyed in the same call", async () => {
    const { transport, sent } = jmapTransport(sessionResource(), (calls) =>
      calls.map(([n, , id]) => [n, { created: { draft: { id: "e2" } }, destroyed: ["e1"] }, id]),
    );
    const client = new WorkspaceClient(transport, BASE);
    expect(await client.createDraft(base, "e1")).toBe("e2");
    const call = (sent.at(-1)?.body as { methodCalls: [string, Record<string, unknown>, string][] })
      .methodCalls[0];
    expect(call[0]).toBe("Email/set");
    expect(call[1].destroy).toEqual(["e1"]);
  });

  test.each<[string, Record<string, unknown>, string]>([
    [
      "description",
      { notCreated: { sub: { type: "forbiddenFrom", description: "Not yours" } } },
      "Not yours",
    ],
    ["type only", { notCreated: { sub: { type: "forbiddenFrom" } } }, "forbiddenFrom"],
    ["nothing", {}, "the message could not be sent"],
  ])("a refused submission with %s fails with that text", async (_, answer, message) => {
    const { transport } = jmapTransport(sessionResource(), (calls) =>
      calls.map(([n, , id]) => [n, answer, id]),
    );
    const client = new WorkspaceClient(transport, BASE);
    await expect(client.submitEmail("e1", "ada@example.test", ["bo@example.test"])).rejects.toThrow(
      message,
    );
  });

  test("an uncreated draft fails without the server's reason", async () => {
    const { transport } = jmapTransport(sessionResource(), (calls) =>
      calls.map(([n, , id]) => [n, { notCreated: { draft: { type: "invalidProperties" } } }, id]),
    );
    await expect(new WorkspaceClient(transport, BASE).createDraft(base)).rejects.toThrow(
      "the draft could not be created",
    );
  });

  test("a transfer link's name and days are percent-encoded; a typeless file goes as octet-stream", async () => {
    const { transport, sent } = scriptedTransport(() =>
      json({ url: "https://x/s/1", filename: "a & b=c.bin", size: 3, expiresAt: 10 }),
    );
    const client = new WorkspaceClient(transport, BASE);
    await client.uploadShare({ bytes: new Blob(["abc"]), type: "", name: "a & b=c.bin" }, 7);
    expect(sent[0].url).toBe(`${BASE}/share/upload?name=a%20%26%20b%3Dc.bin&days=7`);
    expect(sent[0].headers["content-type"]).toBe("application/octet-stream");
  });

  test("sendAt goes as whole seconds with the envelope in field order", async () => {
    const { transport, sent } = scriptedTransport(() => json({}));
    const client = new WorkspaceClient(transport, BASE);
    await client.scheduleSend("e1", "ada@example.test", ["a@x.test", "b@x.test"], 1_700_000_000.7);
    expect(sent[0].body).toEqual({
      emailId: "e1",
      envelope: {
        mailFrom: { email: "ada@example.test" },
        rcptTo: [{ email: "a@x.test" }, { email: "b@x.test" }],
      },
      sendAt: 1_700_000_000,
    });
  });

  test.each<[string, (c: WorkspaceClient) => Promise<unknown>, string]>([
    [
      "share",
      (c) => c.uploadShare({ bytes: new Blob(["x"]), type: "", name: "x" }, 1),
      "share 413",
    ],
    ["send-later", (c) => c.scheduleSend("e", "a@x.test", [], 1), "send-later 413"],
    ["send-later/cancel", (c) => c.cancelScheduledSend("e"), "send-later/cancel 413"],
    ["contacts", (c) => c.recentContacts(), "contacts 413"],
  ])("%s names the status of a refusal", async (_, run, message) => {
    const { transport } = scriptedTransport(() => json({ detail: "no" }, 413));
    await expect(run(new WorkspaceClient(transport, BASE))).rejects.toThrow(message);
  });
});
