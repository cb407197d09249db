import { describe, expect, it } from "vitest";
import { WorkspaceClient } from "../../api/client";
import { RecordStore } from "../../api/recordStore";
import { BASE, jmapTransport, sessionResource } from "../../api/testing/scriptedTransport";
import { listKeyOf, MailData, THREAD, type ListFilter } from "./mailData";

type Call = [string, Record<string, unknown>, string];

const email = (id: string, at: string) => ({
  id,
  threadId: `t-${id}`,
  mailboxIds: { inbox: true },
  keywords: {},
  receivedAt: at,
  subject: id,
});

const INBOX: ListFilter = { kind: "mailbox", mailboxId: "inbox", categoryId: null };

/** A mail server scripted by method name; every request and its method names are recorded. */
function server(handlers: Record<string, (args: Record<string, unknown>) => unknown>) {
  const requests: string[][] = [];
  const { transport } = jmapTransport(sessionResource(), (calls: Call[]) => {
    requests.push(calls.map(([name]) => name));
    return calls.map(([name, args, id]) => {
      const handler = handlers[name];
      return handler ? [name, handler(args), id] : ["error", { type: "unknownMethod" }, id];
    });
  });
  const data = new MailData(new WorkspaceClient(transport, BASE), new RecordStore());
  return { data, requests };
}

describe("mail data", () => {
  it("a folder's first rows are one request; a change report patches the list from the query changes", async () => {
    let answerChanges = false;
    const { data, requests } = server({
      "Mailbox/get": () => ({ list: [{ id: "inbox", role: "inbox", name: "Inbox" }], state: "m1" }),
      "Email/query": () => ({
        ids: ["a", "b", "c"],
        position: 0,
        total: 3,
        queryState: "q1",
        canCalculateChanges: true,
      }),
      "Email/get": (args) =>
        answerChanges
          ? { list: [email("n", "2026-01-05T00:00:00Z")], state: "e2" }
          : {
              list: [
                email("a", "2026-01-03T00:00:00Z"),
                email("b", "2026-01-02T00:00:00Z"),
                email("c", "2026-01-01T00:00:00Z"),
              ],
              state: "e1",
              args,
            },
      "Email/changes": () => ({
        oldState: "e1",
        newState: "e2",
        created: ["n"],
        updated: [],
        destroyed: ["b"],
        hasMoreChanges: false,
      }),
      "Email/queryChanges": () => ({
        oldQueryState: "q1",
        newQueryState: "q2",
        removed: ["b"],
        added: [{ id: "n", index: 0 }],
        total: 3,
      }),
    });
    await data.ensureRange("u1", INBOX, 0, 50);
    expect(requests).toEqual([["Email/query", "Email/get"]]);
    expect(data.window("u1", INBOX).ids).toEqual(["a", "b", "c"]);

    answerChanges = true;
    const { created } = await data.refresh("u1", ["u1"], listKeyOf("u1", INBOX));
    // What arrived is handed back, for the new-mail notification.
    expect(created.map((m) => m.id)).toEqual(["n"]);
    expect(requests).toHaveLength(2);
    expect(requests[1]).toEqual([
      "Mailbox/get",
      "Email/changes",
      "Email/get",
      "Email/get",
      "Email/queryChanges",
    ]);
    expect(data.window("u1", INBOX).ids).toEqual(["n", "a", "c"]);
    expect(data.store.get("u1", "Email", "n")).toMatchObject({ subject: "n" });
    expect(data.store.get("u1", "Email", "b")).toBeUndefined();
  });

  it("where the server cannot calculate changes, the rows on screen stay until the list is read again", async () => {
    let reads = 0;
    let release: () => void = () => undefined;
    const { data } = server({
      "Mailbox/get": () => ({ list: [], state: "m1" }),
      "Email/query": () => ({
        ids: reads === 0 ? ["a", "b"] : ["n", "a", "b"],
        position: 0,
        total: reads === 0 ? 2 : 3,
        queryState: `q${reads}`,
        canCalculateChanges: false,
      }),
      "Email/get": () => {
        reads++;
        return {
          list: [
            email("n", "2026-01-05T00:00:00Z"),
            email("a", "2026-01-03T00:00:00Z"),
            email("b", "2026-01-02T00:00:00Z"),
          ],
          state: "e1",
        };
      },
      "Email/changes": () => ({ type: "cannotCalculateChanges" }),
    });
    await data.ensureRange("u1", INBOX, 0, 50);
    const slow = new Promise<void>((resolve) => (release = resolve));
    const refresh = (async () => {
      await slow;
      await data.refresh("u1", ["u1"], listKeyOf("u1", INBOX));
    })();
    // Meanwhile the old rows are still there.
    expect(data.window("u1", INBOX).ids).toEqual(["a", "b"]);
    release();
    await refresh;
    expect(data.window("u1", INBOX).ids).toEqual(["n", "a", "b"]);
    expect(data.status(listKeyOf("u1", INBOX)).status).toBe("ready");
  });

  it("opening a thread marks it read in the same request", async () => {
    const { data, requests } = server({
      "Email/set": () => ({ updated: { a: null } }),
      "Thread/get": () => ({ list: [{ id: "t-a", emailIds: ["a"] }] }),
      "Email/get": () => ({ list: [email("a", "2026-01-03T00:00:00Z")], state: "e1" }),
    });
    const messages = await data.openThread("u1", "t-a", ["a"]);
    expect(messages.map((m) => m.id)).toEqual(["a"]);
    expect(requests).toEqual([["Email/set", "Thread/get", "Email/get"]]);
    expect(data.store.get("u1", "Email", "a")).toMatchObject({ keywords: { $seen: true } });
  });

  it("a conversation window reads only the rows asked for, with their conversations' members", async () => {
    const CONVERSATIONS: ListFilter = { ...INBOX, conversations: true };
    const queries: Record<string, unknown>[] = [];
    const member = (id: string, thread: string, at: string, box = "inbox") => ({
      ...email(id, at),
      threadId: thread,
      mailboxIds: { [box]: true },
    });
    const { data, requests } = server({
      "Email/query": (args) => {
        queries.push(args);
        return {
          ids: ["r1", "r2"],
          position: args.position,
          total: 50_000,
          queryState: "q1",
          canCalculateChanges: false,
        };
      },
      "Email/get": (args) =>
        (args["#ids"] as { resultOf: string }).resultOf === "rq"
          ? {
              list: [
                member("r1", "t1", "2026-01-03T00:00:00Z"),
                member("r2", "t2", "2026-01-02T00:00:00Z"),
              ],
              state: "e1",
            }
          : {
              list: [
                member("r1", "t1", "2026-01-03T00:00:00Z"),
                member("o1", "t1", "2026-01-01T00:00:00Z"),
                member("s1", "t1", "2026-01-02T00:00:00Z", "sent"),
                member("r2", "t2", "2026-01-02T00:00:00Z"),
              ],
              state: "e1",
            },
      "Thread/get": () => ({
        list: [
          { id: "t1", emailIds: ["o1", "s1", "r1"] },
          { id: "t2", emailIds: ["r2"] },
        ],
      }),
    });
    await data.ensureRange("u1", CONVERSATIONS, 40_000, 40_030);
    expect(requests).toEqual([["Email/query", "Email/get", "Thread/get", "Email/get"]]);
    expect(queries[0]).toMatchObject({ collapseThreads: true, position: 39_960 });
    const window = data.window("u1", CONVERSATIONS);
    expect(window.total).toBe(50_000);
    expect(window.ids[39_960]).toBe("r1");
    expect(window.ids.slice(0, 39_960).every((id) => id === undefined)).toBe(true);
    expect(data.store.get("u1", THREAD, "t1")).toEqual({ id: "t1", emailIds: ["o1", "s1", "r1"] });
    // The row acts on the conversation's messages in this folder, not on the sent reply.
    expect(data.conversationMembers("u1", CONVERSATIONS, "r1").map((m) => m.id)).toEqual([
      "o1",
      "r1",
    ]);
    expect(data.conversationMembers("u1", CONVERSATIONS, "r2").map((m) => m.id)).toEqual(["r2"]);
  });
});
