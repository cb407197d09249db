import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, removeFakeBridge, type FakeBridge } from "./fake-bridge.test-support";
import { UpdateCheck } from "./update-check";

const record = {
  rid: 4,
  currentVersion: "0.1.0",
  version: "0.2.0",
  date: "2026-12-01T10:00:00Z",
  body: "Release 0.2.0",
  rawJson: { version: "0.2.0" },
};

// Lets a check that has made its last expected call finish, so that any
// further call or log would show.
async function settle(): Promise<void> {
  for (let i = 0; i < 10; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
}

describe("UpdateCheck", () => {
  let logs: { level: string; args: unknown[] }[];

  beforeEach(() => {
    logs = [];
    for (const level of ["log", "info", "warn", "error", "debug"] as const) {
      vi.spyOn(console, level).mockImplementation((...args: unknown[]) => {
        logs.push({ level, args });
      });
    }
  });

  afterEach(() => {
    removeFakeBridge();
  });

  it("does nothing in an ordinary browser", async () => {
    expect(UpdateCheck()).toBeUndefined();
    await settle();
    expect(logs).toEqual([]);
  });

  it("stops quietly when no newer release is published", async () => {
    const bridge = installFakeBridge();
    bridge.on("plugin:updater|check", () => null);
    UpdateCheck();
    await vi.waitFor(() => expect(bridge.calls).toHaveLength(1));
    await settle();
    expect(bridge.commands()).toEqual(["plugin:updater|check"]);
    expect(bridge.calls[0].args).toEqual({});
    expect(logs).toEqual([]);
  });

  it("installs a newer release and restarts without asking", async () => {
    const bridge = installFakeBridge();
    bridge.on("plugin:updater|check", () => record);
    bridge.on("plugin:updater|download_and_install", () => null);
    bridge.on("plugin:process|restart", () => null);

    const started = UpdateCheck();
    expect(started).toBeUndefined(); // not awaited by the boot sequence
    await vi.waitFor(() => expect(bridge.commands()).toContain("plugin:process|restart"));

    expect(bridge.commands()).toEqual([
      "plugin:updater|check",
      "plugin:updater|download_and_install",
      "plugin:process|restart",
    ]);
    const install = bridge.calls[1].args;
    expect(install.rid).toBe(4);
    expect(JSON.parse(JSON.stringify(install))).toEqual({
      onEvent: `__CHANNEL__:${[...bridge.callbacks.keys()][0]}`,
      rid: 4,
    });
    expect(bridge.calls[2].args).toEqual({});
    expect(logs).toEqual([]);
  });

  it("ignores download progress on its channel", async () => {
    const bridge = installFakeBridge();
    bridge.on("plugin:updater|check", () => record);
    bridge.on("plugin:updater|download_and_install", () => {
      const [id, deliver] = [...bridge.callbacks.entries()][0];
      deliver({ index: 0, message: { event: "Started", data: { contentLength: 10 } } });
      deliver({ index: 1, message: { event: "Progress", data: { chunkLength: 10 } } });
      deliver({ index: 2, message: { event: "Finished" } });
      deliver({ index: 3, end: true });
      expect(bridge.unregistered).toContain(id);
      return null;
    });
    bridge.on("plugin:process|restart", () => null);
    UpdateCheck();
    await vi.waitFor(() => expect(bridge.commands()).toContain("plugin:process|restart"));
    expect(logs).toEqual([]);
  });

  const failures: [string, (bridge: FakeBridge, error: Error) => void, string[]][] = [
    [
      "no network",
      (bridge, error) =>
        bridge.on("plugin:updater|check", () => {
          throw error;
        }),
      ["plugin:updater|check"],
    ],
    [
      "a bad signature",
      (bridge, error) => {
        bridge.on("plugin:updater|check", () => record);
        bridge.on("plugin:updater|download_and_install", () => {
          throw error;
        });
      },
      ["plugin:updater|check", "plugin:updater|download_and_install"],
    ],
    [
      "a refused restart",
      (bridge, error) => {
        bridge.on("plugin:updater|check", () => record);
        bridge.on("plugin:updater|download_and_install", () => null);
        bridge.on("plugin:process|restart", () => {
          throw error;
        });
      },
      ["plugin:updater|check", "plugin:updater|download_and_install", "plugin:process|restart"],
    ],
  ];

  it.each(failures)("logs one warning after %s", async (_name, arrange, commands) => {
    const bridge = installFakeBridge();
    const error = new Error("host failure");
    arrange(bridge, error);
    UpdateCheck();
    await vi.waitFor(() => expect(logs).toHaveLength(1));
    await settle();
    expect(logs).toEqual([{ level: "warn", args: ["corvane: update check failed", error] }]);
    expect(bridge.commands()).toEqual(commands);
  });

  it("logs one warning when the restart command is not granted", async () => {
    const bridge = installFakeBridge();
    bridge.on("plugin:updater|check", () => record);
    bridge.on("plugin:updater|download_and_install", () => null);
    UpdateCheck();
    await vi.waitFor(() => expect(logs).toHaveLength(1));
    expect(logs[0].level).toBe("warn");
    expect(logs[0].args[0]).toBe("corvane: update check failed");
    expect(String(logs[0].args[1])).toContain("plugin:process|restart");
  });
});
