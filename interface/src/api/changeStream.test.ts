// @vitest-environment node
import { describe, expect, test, vi } from "vitest";
import { followChanges, readChangeStream, STREAM_RETRY_MS } from "./changeStream";
import { WorkspaceClient } from "./client";
import { BASE, json, scriptedTransport, sessionResource } from "./testing/scriptedTransport";

const encoder = new TextEncoder();

function streamOf(chunks: (string | Uint8Array)[]): ReadableStream<Uint8Array> {
  return new ReadableStream({
    start(controller) {
      for (const chunk of chunks) {
        controller.enqueue(typeof chunk === "string" ? encoder.encode(chunk) : chunk);
      }
      controller.close();
    },
  });
}

async function changesOf(chunks: (string | Uint8Array)[]) {
  const seen: [string[], boolean][] = [];
  await readChangeStream(streamOf(chunks), (ids, delegation) => seen.push([ids, delegation]));
  return seen;
}

const state = (changed: unknown) =>
  `event: state\ndata: ${JSON.stringify({ "@type": "StateChange", changed })}\n\n`;

describe("reading the change stream", () => {
  test("an event split over several chunks is read as one", async () => {
    const text = state({ u1: { Email: "3", Mailbox: "2" }, u2: { Thread: "9" } });
    const chunks = [text.slice(0, 7), text.slice(7, 30), text.slice(30, -1), text.slice(-1)];
    expect(await changesOf(chunks)).toEqual([[["u1", "u2"], false]]);
  });

  test("the data types named for every account are reported", async () => {
    const seen: string[][] = [];
    await readChangeStream(
      streamOf([state({ u1: { Email: "3", CalendarEvent: "7" }, u2: { Email: "9" } })]),
      (_ids, _delegation, types) => seen.push([...(types ?? [])].sort()),
    );
    expect(seen).toEqual([["CalendarEvent", "Email"]]);
  });

  test("a multi-byte character split between chunks is decoded whole", async () => {
    const bytes = encoder.encode(state({ "compte-é": { Email: "1" } }));
    const split = bytes.indexOf(0xc3) + 1; // between the two bytes of "é"
    expect(await changesOf([bytes.slice(0, split), bytes.slice(split)])).toEqual([
      [["compte-é"], false],
    ]);
  });

  test("invalid JSON is skipped and the next event is still delivered", async () => {
    const seen = await changesOf(["data: {not json\n\n", state({ u1: { Email: "4" } })]);
    expect(seen).toEqual([[["u1"], false]]);
  });

  test.each([
    ["an empty changed map", state({})],
    ["no changed member", 'event: ping\ndata: {"interval":30}\n\n'],
    ["no data line", "event: state\nid: 7\n\n"],
    ["a comment", ": keep-alive\n\n"],
  ])("%s gives no callback", async (_, event) => {
    expect(await changesOf([event, state({ u1: { Email: "1" } })])).toEqual([[["u1"], false]]);
  });

  test("a change set naming Delegation for any account sets the flag", async () => {
    const seen = await changesOf([
      state({ u1: { Email: "1" }, owner: { Delegation: "5", Mailbox: "2" } }),
      state({ u1: { Email: "2" } }),
    ]);
    expect(seen).toEqual([
      [["u1", "owner"], true],
      [["u1"], false],
    ]);
  });

  test("only the first data line of an event is read", async () => {
    const event = `data: ${JSON.stringify({ changed: { a: { Email: "1" } } })}\ndata: ${JSON.stringify({ changed: { b: { Email: "1" } } })}\n\n`;
    expect(await changesOf([event])).toEqual([[["a"], false]]);
  });

  test("events with CRLF line ends, split between CR and LF, are read too", async () => {
    const text = state({ u1: { Email: "1" } }).replace(/\n/g, "\r\n");
    const cut = text.length - 1; // the last LF arrives alone
    expect(await changesOf([text.slice(0, cut), text.slice(cut)])).toEqual([[["u1"], false]]);
  });

  test("an unfinished event at the end of the stream is not delivered", async () => {
    expect(await changesOf([state({ u1: { Email: "1" } }).trimEnd()])).toEqual([]);
  });
});

describe("subscribing to changes", () => {
  function client(stream: () => Response) {
    const { transport, sent } = scriptedTransport((request) =>
      request.url.endsWith("/.well-known/jmap") ? json(sessionResource()) : stream(),
    );
    return { client: new WorkspaceClient(transport, BASE), sent };
  }

  test("asks for the mail types as an event stream and reports every change", async () => {
    const { client: c, sent } = client(
      () => new Response(streamOf([state({ u1: { Email: "1" } })]), { status: 200 }),
    );
    const seen: string[][] = [];
    await c.subscribeChanges((ids) => seen.push(ids));
    expect(sent[1].url).toBe(
      `${BASE}/jmap/eventsource?types=Email,Mailbox,Thread&closeafter=no&ping=30`,
    );
    expect(sent[1].headers.accept).toBe("text/event-stream");
    expect(seen).toEqual([["u1"]]);
  });

  test("a stream that cannot be opened fails with its status", async () => {
    const { client: c } = client(() => new Response("nope", { status: 503 }));
    await expect(c.subscribeChanges(() => undefined)).rejects.toMatchObject({
      name: "JmapError",
      message: "eventsource 503",
    });
  });

  test("cancelling ends the read and completes", async () => {
    const endless = new ReadableStream<Uint8Array>({
      start(controller) {
        controller.enqueue(encoder.encode(state({ u1: { Email: "1" } })));
      },
    });
    const { client: c } = client(() => new Response(endless, { status: 200 }));
    const cancel = new AbortController();
    const done = c.subscribeChanges(() => cancel.abort(), cancel.signal);
    await expect(done).resolves.toBeUndefined();
  });
});

describe("followChanges", () => {
  test("opens the stream again after it ends or fails, until aborted", async () => {
    vi.useFakeTimers();
    try {
      const stop = new AbortController();
      const open = vi
        .fn<() => Promise<void>>()
        .mockResolvedValueOnce(undefined)
        .mockRejectedValueOnce(new Error("eventsource 502"))
        .mockReturnValue(new Promise<void>(() => undefined));
      followChanges(open, stop.signal);
      expect(open).toHaveBeenCalledTimes(1);
      await vi.advanceTimersByTimeAsync(STREAM_RETRY_MS - 1);
      expect(open).toHaveBeenCalledTimes(1);
      await vi.advanceTimersByTimeAsync(1);
      expect(open).toHaveBeenCalledTimes(2);
      await vi.advanceTimersByTimeAsync(STREAM_RETRY_MS);
      expect(open).toHaveBeenCalledTimes(3);

      const ended = vi.fn<() => Promise<void>>().mockResolvedValue(undefined);
      const quit = new AbortController();
      followChanges(ended, quit.signal);
      await vi.advanceTimersByTimeAsync(0);
      quit.abort();
      await vi.advanceTimersByTimeAsync(STREAM_RETRY_MS * 2);
      expect(ended).toHaveBeenCalledTimes(1);
      stop.abort();
    } finally {
      vi.useRealTimers();
    }
  });
});
