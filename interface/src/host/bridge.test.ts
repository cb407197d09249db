import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { HostChannel, HostResource, invoke, isDesktopHost } from "./bridge";
import { installFakeBridge, removeFakeBridge, type FakeBridge } from "./fake-bridge.test-support";

let bridge: FakeBridge;

beforeEach(() => {
  bridge = installFakeBridge();
});
afterEach(() => {
  removeFakeBridge();
});

describe("HostChannel", () => {
  it("delivers messages 2, 0, 1 in order and unregisters at the end marker 3", () => {
    const seen: unknown[] = [];
    const channel = new HostChannel<string>((m) => seen.push(m));
    const send = bridge.callbacks.get(channel.id)!;
    send({ index: 2, message: "two" });
    send({ index: 0, message: "zero" });
    expect(seen).toEqual(["zero"]);
    send({ index: 1, message: "one" });
    expect(seen).toEqual(["zero", "one", "two"]);
    expect(bridge.unregistered).toEqual([]);
    send({ index: 3, end: true });
    expect(bridge.unregistered).toEqual([channel.id]);
  });

  it("remembers an early end marker and unregisters once the rest arrived", () => {
    const seen: unknown[] = [];
    const channel = new HostChannel((m) => seen.push(m));
    const send = bridge.callbacks.get(channel.id)!;
    send({ index: 2, end: true });
    send({ index: 1, message: "b" });
    expect(bridge.unregistered).toEqual([]);
    send({ index: 0, message: "a" });
    expect(seen).toEqual(["a", "b"]);
    expect(bridge.unregistered).toEqual([channel.id]);
  });

  it("uses the handler in place when a message arrives and serialises as a channel reference", () => {
    const channel = new HostChannel();
    const seen: unknown[] = [];
    channel.onmessage = (m) => seen.push(m);
    bridge.callbacks.get(channel.id)!({ index: 0, message: { event: "Started" } });
    expect(seen).toEqual([{ event: "Started" }]);
    expect(JSON.stringify({ onEvent: channel })).toBe(`{"onEvent":"__CHANNEL__:${channel.id}"}`);
  });
});

describe("invoke and HostResource", () => {
  it("calls commands by name and closes resources by rid", async () => {
    bridge.on("plugin:resources|close", () => null);
    bridge.on("plugin:updater|check", () => null);
    expect(isDesktopHost()).toBe(true);
    expect(await invoke("plugin:updater|check")).toBeNull();
    await new HostResource(5).close();
    expect(bridge.calls).toEqual([
      { command: "plugin:updater|check", args: {} },
      { command: "plugin:resources|close", args: { rid: 5 } },
    ]);
  });

  it("fails outside the desktop host", async () => {
    removeFakeBridge();
    expect(isDesktopHost()).toBe(false);
    await expect(invoke("plugin:updater|check")).rejects.toThrow(/not available/);
    expect(() => new HostChannel()).toThrow();
  });
});
