import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { resetDesktopEvents } from "./desktop-events";
import { installFakeBridge, removeFakeBridge, type FakeBridge } from "./fake-bridge.test-support";
import { startLaunchHandling, takePendingCompose } from "./launch";
import { openOutside } from "./open-outside";

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge();
  resetDesktopEvents();
  sessionStorage.clear();
});
afterEach(() => {
  removeFakeBridge();
});

function channelId(): number {
  const arg = bridge.calls.find((c) => c.command === "plugin:desktop|listen")!.args.channel;
  return Number(String(JSON.parse(JSON.stringify(arg))).split(":")[1]);
}

describe("launch addresses", () => {
  it("turn a mailto start into a pending message and open the mail screen", () => {
    bridge.on("plugin:desktop|listen", () => null);
    const visited: string[] = [];
    const stop = startLaunchHandling((path) => visited.push(path));
    const send = bridge.callbacks.get(channelId())!;
    send({ index: 0, message: { type: "open", url: "mailto:someone@example.test?subject=Hi" } });
    send({ index: 1, message: { type: "open", url: "https://example.com/" } });
    expect(visited).toEqual(["/mail"]);
    expect(takePendingCompose()).toEqual({
      to: ["someone@example.test"],
      cc: [],
      bcc: [],
      subject: "Hi",
      body: "",
    });
    expect(takePendingCompose()).toBeNull();
    stop();
  });
});

describe("openOutside", () => {
  it("asks the host for web and mail addresses and refuses others", async () => {
    bridge.on("plugin:desktop|open_outside", () => null);
    await openOutside("https://example.com/");
    await openOutside("mailto:a@b.test");
    await expect(openOutside("file:///etc/passwd")).rejects.toThrow(/only http, https and mailto/);
    await expect(openOutside("javascript:alert(1)")).rejects.toThrow();
    expect(bridge.calls.map((c) => c.args.url)).toEqual([
      "https://example.com/",
      "mailto:a@b.test",
    ]);
  });
});
