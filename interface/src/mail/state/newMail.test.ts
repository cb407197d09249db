import { describe, expect, it } from "vitest";
import type { EmailHeader } from "../../api/messages";
import { newMailArrivals } from "./newMail";

const email = (id: string, change: Partial<EmailHeader>): EmailHeader =>
  ({
    id,
    threadId: `t-${id}`,
    mailboxIds: { inbox: true },
    keywords: {},
    from: [{ name: "Ann Lee", email: "ann@example.test" }],
    subject: `Subject ${id}`,
    preview: "the text of the message",
    receivedAt: "2026-01-01T00:00:00Z",
    ...change,
  }) as EmailHeader;

describe("new mail arrivals", () => {
  it.each([
    ["an unread message in the Inbox", email("a", {}), ["Ann Lee"]],
    ["one in another folder", email("b", { mailboxIds: { archive: true } }), []],
    ["one already read elsewhere", email("c", { keywords: { $seen: true } }), []],
    ["a draft", email("d", { keywords: { $draft: true } }), []],
    [
      "a sender without a name",
      email("e", { from: [{ name: null, email: "x@y.test" }] }),
      ["x@y.test"],
    ],
    ["no sender at all", email("f", { from: null }), ["Unknown sender"]],
  ])("%s", (_, message, senders) => {
    expect(newMailArrivals([message], "inbox", "Unknown sender").map((a) => a.sender)).toEqual(
      senders,
    );
  });

  it("carries the sender, subject and conversation only", () => {
    expect(newMailArrivals([email("a", {})], "inbox", "?")).toEqual([
      { sender: "Ann Lee", subject: "Subject a", conversationId: "t-a" },
    ]);
  });
});
