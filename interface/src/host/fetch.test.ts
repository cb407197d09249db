import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { BODY_PIECE, hostFetch, type ClientConfig } from "./fetch";
import { installFakeBridge, removeFakeBridge, type FakeBridge } from "./fake-bridge.test-support";

const URL_BASE = "https://server.test";
let bridge: FakeBridge;

function bytes(text: string): number[] {
  return [...new TextEncoder().encode(text)];
}

/** Answers fetch/fetch_send and hands out `chunks` one read at a time. */
function serve(
  status: number,
  chunks: number[][] = [],
  extra: Partial<{ url: string; statusText: string; headers: [string, string][] }> = {},
) {
  bridge.on("plugin:http|fetch", () => 11);
  bridge.on("plugin:http|fetch_send", () => ({
    status,
    statusText: extra.statusText ?? "OK",
    url: extra.url ?? `${URL_BASE}/final`,
    headers: extra.headers ?? [["content-type", "text/plain"]],
    rid: 12,
  }));
  const queue = [...chunks];
  bridge.on("plugin:http|fetch_read_body", () => new Uint8Array(queue.shift() ?? [1]));
  bridge.on("plugin:http|fetch_cancel", () => null);
  bridge.on("plugin:http|fetch_cancel_body", () => null);
}

function sentConfig(): ClientConfig {
  const call = bridge.calls.find((c) => c.command === "plugin:http|fetch");
  return call!.args.clientConfig as ClientConfig;
}

beforeEach(() => {
  bridge = installFakeBridge(URL_BASE);
});
afterEach(() => {
  removeFakeBridge();
});

describe("hostFetch", () => {
  it("sends no data for an empty body and streams the answer", async () => {
    serve(200, [[...bytes("hel"), 0], [...bytes("lo"), 0], [1]], {
      headers: [["x-answer", "42"]],
    });
    const response = await hostFetch(`${URL_BASE}/start`, { headers: { Accept: "text/plain" } });

    const config = sentConfig();
    expect(config).toEqual({
      method: "GET",
      url: `${URL_BASE}/start`,
      headers: [["accept", "text/plain"]],
      data: null,
    });
    expect(response.status).toBe(200);
    expect(response.statusText).toBe("OK");
    expect(response.url).toBe(`${URL_BASE}/final`);
    expect(response.clone().url).toBe(`${URL_BASE}/final`);
    expect(response.headers.get("x-answer")).toBe("42");
    expect(await response.text()).toBe("hello");
  });

  it("sends a form body's bytes with the form's content type unless the caller set one", async () => {
    serve(200);
    await hostFetch(`${URL_BASE}/token`, {
      method: "post",
      body: new URLSearchParams({ grant_type: "refresh_token", a: "b c" }),
    });
    const config = sentConfig();
    expect(config.method).toBe("POST");
    expect(config.data).toBeInstanceOf(Uint8Array);
    expect(new TextDecoder().decode(config.data!)).toBe("grant_type=refresh_token&a=b+c");
    expect(config.headers).toEqual([
      ["content-type", "application/x-www-form-urlencoded;charset=UTF-8"],
    ]);

    bridge.calls.length = 0;
    await hostFetch(`${URL_BASE}/token`, {
      method: "POST",
      headers: { "Content-Type": "text/plain" },
      body: new URLSearchParams({ a: "1" }),
    });
    expect(sentConfig().headers).toEqual([["content-type", "text/plain"]]);
  });

  it("hands a body larger than one piece to the host in pieces, in order", async () => {
    serve(200);
    const pieces: Uint8Array[] = [];
    bridge.on("plugin:http|fetch_append_body", (args) => {
      expect(args.rid).toBe(11);
      pieces.push(args.data as Uint8Array);
      return null;
    });
    const body = new Uint8Array(2 * BODY_PIECE + 3);
    body[0] = 1;
    body[BODY_PIECE] = 2;
    body[2 * BODY_PIECE] = 3;
    await hostFetch(`${URL_BASE}/upload`, { method: "POST", body });

    const first = sentConfig().data!;
    expect([first.byteLength, ...pieces.map((p) => p.byteLength)]).toEqual([
      BODY_PIECE,
      BODY_PIECE,
      3,
    ]);
    expect([first[0], pieces[0][0], pieces[1][0]]).toEqual([1, 2, 3]);
    expect(bridge.commands().indexOf("plugin:http|fetch_send")).toBeGreaterThan(
      bridge.commands().lastIndexOf("plugin:http|fetch_append_body"),
    );
  });

  it("cancels the host request when a piece of the body is refused", async () => {
    serve(200);
    bridge.on("plugin:http|fetch_append_body", () => {
      throw new Error("no room");
    });
    await expect(
      hostFetch(`${URL_BASE}/upload`, { method: "POST", body: new Uint8Array(BODY_PIECE + 1) }),
    ).rejects.toThrow("no room");
    expect(bridge.commands()).toContain("plugin:http|fetch_cancel");
    expect(bridge.commands()).not.toContain("plugin:http|fetch_send");
  });

  it("passes the client settings only when the caller gives them", async () => {
    serve(200);
    await hostFetch(`${URL_BASE}/x`, { maxRedirections: 0, connectTimeout: 500 });
    expect(sentConfig()).toMatchObject({ maxRedirections: 0, connectTimeout: 500 });
    expect(Object.keys(sentConfig())).not.toContain("proxy");
  });

  it.each([101, 103, 204, 205, 304].filter((s) => s >= 200))(
    "gives a %i answer no body and never reads",
    async (status) => {
      serve(status, [], { statusText: "" });
      const response = await hostFetch(`${URL_BASE}/empty`);
      expect(response.status).toBe(status);
      expect(response.body).toBeNull();
      expect(bridge.commands()).not.toContain("plugin:http|fetch_read_body");
    },
  );

  it("ends cleanly on a chunk that holds only the end flag", async () => {
    serve(200, [[1, 2, 0], [3, 0], [1]]);
    const response = await hostFetch(`${URL_BASE}/bytes`);
    expect([...new Uint8Array(await response.arrayBuffer())]).toEqual([1, 2, 3]);
    expect(bridge.commands().filter((c) => c === "plugin:http|fetch_read_body")).toHaveLength(3);
  });

  it("reads the body only when the consumer asks for more", async () => {
    serve(200, [[...bytes("a"), 0], [...bytes("b"), 0], [1]]);
    const response = await hostFetch(`${URL_BASE}/pull`);
    await Promise.resolve();
    expect(bridge.commands()).not.toContain("plugin:http|fetch_read_body");
    const reader = response.body!.getReader();
    await reader.read();
    expect(bridge.commands().filter((c) => c === "plugin:http|fetch_read_body")).toHaveLength(1);
  });

  it("stops reading and cancels the body when aborted during the read", async () => {
    serve(200, [[...bytes("first"), 0], [...bytes("second"), 0], [1]]);
    const controller = new AbortController();
    const response = await hostFetch(`${URL_BASE}/slow`, { signal: controller.signal });
    const reader = response.body!.getReader();
    const first = await reader.read();
    expect(new TextDecoder().decode(first.value)).toBe("first");

    controller.abort();
    await expect(reader.read()).rejects.toThrow("Request cancelled");
    expect(bridge.calls.filter((c) => c.command === "plugin:http|fetch_cancel_body")).toEqual([
      { command: "plugin:http|fetch_cancel_body", args: { rid: 12 } },
    ]);
    expect(bridge.commands().filter((c) => c === "plugin:http|fetch_read_body")).toHaveLength(1);
  });

  it("cancels the body when the consumer cancels the stream", async () => {
    serve(200, [[...bytes("x"), 0]]);
    const response = await hostFetch(`${URL_BASE}/x`);
    await response.body!.cancel();
    expect(bridge.commands()).toContain("plugin:http|fetch_cancel_body");
  });

  it("fails the stream with a failed read and cancels the body", async () => {
    serve(200);
    bridge.on("plugin:http|fetch_read_body", () => {
      throw new Error("connection reset");
    });
    const response = await hostFetch(`${URL_BASE}/x`);
    await expect(response.text()).rejects.toThrow("connection reset");
    expect(bridge.commands()).toContain("plugin:http|fetch_cancel_body");
  });

  it("fails at once when the signal fired before the call", async () => {
    serve(200);
    const controller = new AbortController();
    controller.abort();
    await expect(hostFetch(`${URL_BASE}/x`, { signal: controller.signal })).rejects.toThrow(
      "Request cancelled",
    );
    expect(bridge.calls).toHaveLength(0);
  });

  it("cancels the host request when the signal fires while it is being made", async () => {
    serve(200);
    const controller = new AbortController();
    bridge.on("plugin:http|fetch", () => {
      controller.abort();
      return 11;
    });
    await expect(hostFetch(`${URL_BASE}/x`, { signal: controller.signal })).rejects.toThrow(
      "Request cancelled",
    );
    expect(bridge.calls.at(-1)).toEqual({
      command: "plugin:http|fetch_cancel",
      args: { rid: 11 },
    });
    expect(bridge.commands()).not.toContain("plugin:http|fetch_send");
  });

  it("cancels the host request when the signal fires while waiting for the answer", async () => {
    serve(200);
    const controller = new AbortController();
    let fail: (e: Error) => void = () => {};
    bridge.on("plugin:http|fetch_send", () => new Promise((_, reject) => (fail = reject)));
    bridge.on("plugin:http|fetch_cancel", () => {
      fail(new Error("Request cancelled"));
      return null;
    });
    const pending = hostFetch(`${URL_BASE}/x`, { signal: controller.signal });
    await new Promise((r) => setTimeout(r, 0));
    controller.abort();
    await expect(pending).rejects.toThrow("Request cancelled");
    expect(bridge.commands()).toContain("plugin:http|fetch_cancel");
  });

  it("fails with the host's error when the host refuses", async () => {
    await expect(hostFetch("https://elsewhere.test/")).rejects.toThrow(
      "command plugin:http|fetch is not allowed",
    );
  });

  it("returns HTTP error statuses as responses", async () => {
    serve(401, [[...bytes("no"), 0], [1]], { statusText: "Unauthorized" });
    const response = await hostFetch(`${URL_BASE}/x`);
    expect(response.ok).toBe(false);
    expect(response.statusText).toBe("Unauthorized");
    expect(await response.text()).toBe("no");
  });
});
