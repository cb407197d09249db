import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetDesktopEvents } from "./desktop-events";
import { installFakeBridge, removeFakeBridge, type FakeBridge } from "./fake-bridge.test-support";
import {
  buildNewMailNotification,
  notificationsEnabled,
  onNotificationClick,
  setNotificationsEnabled,
  showNewMailNotification,
  type Arrival,
} from "./notifications";

const texts = { groupTitle: (n: number) => `${n} new messages`, noSubject: "(no subject)" };
const arrival = (sender: string, subject: string, conversationId = "c-" + sender): Arrival => ({
  sender,
  subject,
  conversationId,
});

describe("buildNewMailNotification", () => {
  it("shows one message's sender and subject and opens its conversation", () => {
    expect(buildNewMailNotification([arrival("Ann Lee", "Lunch?", "c1")], texts)).toEqual({
      title: "Ann Lee",
      body: "Lunch?",
      tag: "new-mail",
      conversationId: "c1",
    });
  });

  it.each([
    [[], null],
    [[arrival("Ann", "")], { title: "Ann", body: "(no subject)" }],
    [
      [arrival("Ann\u0000\r\nBob", "line\nbreak\u2028x")],
      { title: "Ann Bob", body: "line break x" },
    ],
    [[arrival("Ann", "s".repeat(500))], { body: "s".repeat(199) + "…" }],
    [
      [arrival("Ann", "One"), arrival("Bob", "Two")],
      { title: "2 new messages", body: "Ann: One\nBob: Two", conversationId: null },
    ],
    [
      [1, 2, 3, 4, 5, 6].map((i) => arrival("P" + i, "S" + i)),
      { title: "6 new messages", body: "P1: S1\nP2: S2\nP3: S3\nP4: S4\n…", conversationId: null },
    ],
  ])("case %#", (arrivals, expected) => {
    const built = buildNewMailNotification(arrivals, texts);
    if (expected === null) expect(built).toBeNull();
    else expect(built).toMatchObject(expected);
  });

  it("never carries anything but sender and subject", () => {
    const withBody = { ...arrival("Ann", "Hi"), preview: "secret text", body: "secret text" };
    expect(JSON.stringify(buildNewMailNotification([withBody], texts))).not.toContain("secret");
  });
});

describe("showNewMailNotification in the desktop host", () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
    resetDesktopEvents();
    localStorage.clear();
    vi.spyOn(document, "hasFocus").mockReturnValue(false);
  });
  afterEach(() => {
    vi.restoreAllMocks();
    removeFakeBridge();
  });

  it("asks the host and reports the click with the conversation", async () => {
    bridge.on("plugin:desktop|notify", () => null);
    bridge.on("plugin:desktop|listen", () => null);
    const clicked: (string | null)[] = [];
    onNotificationClick((c) => clicked.push(c));
    const shown = buildNewMailNotification([arrival("Ann", "Hi", "c7")], texts)!;
    expect(await showNewMailNotification(shown)).toBe(true);
    expect(bridge.calls.find((c) => c.command === "plugin:desktop|notify")?.args).toEqual({
      title: "Ann",
      body: "Hi",
      tag: "new-mail",
    });
    const channelArg = bridge.calls.find((c) => c.command === "plugin:desktop|listen")!.args
      .channel;
    const id = Number(String(JSON.parse(JSON.stringify(channelArg))).split(":")[1]);
    bridge.callbacks.get(id)!({ index: 0, message: { type: "notification", tag: "new-mail" } });
    expect(clicked).toEqual(["c7"]);
  });

  it("stays quiet when turned off or when the window has the focus", async () => {
    bridge.on("plugin:desktop|notify", () => null);
    const shown = buildNewMailNotification([arrival("Ann", "Hi")], texts)!;
    await setNotificationsEnabled(false);
    expect(notificationsEnabled()).toBe(false);
    expect(await showNewMailNotification(shown)).toBe(false);
    await setNotificationsEnabled(true);
    vi.spyOn(document, "hasFocus").mockReturnValue(true);
    expect(await showNewMailNotification(shown)).toBe(false);
    expect(bridge.commands()).not.toContain("plugin:desktop|notify");
  });

  it("reports false when the desktop has no notification service", async () => {
    bridge.on("plugin:desktop|notify", () => {
      throw new Error("plugin:desktop|notify: notifications are unavailable");
    });
    const shown = buildNewMailNotification([arrival("Ann", "Hi")], texts)!;
    expect(await showNewMailNotification(shown)).toBe(false);
  });
});
