import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, removeFakeBridge } from "./fake-bridge.test-support";

afterEach(() => {
  removeFakeBridge();
  vi.resetModules();
});

describe("transport choice", () => {
  it("uses the page's origin and the browser's fetch in a browser", async () => {
    const browserFetch = vi.spyOn(window, "fetch").mockResolvedValue(new Response("ok"));
    const { serverBaseUrl, transportFetch } = await import("./transport");
    expect(serverBaseUrl).toBe(window.location.origin);
    await transportFetch("/x");
    expect(browserFetch).toHaveBeenCalledWith("/x", undefined);
  });

  it("uses the host's server and hostFetch inside the desktop host", async () => {
    installFakeBridge("https://mail.example.test:8443");
    const hostFetch = vi.fn().mockResolvedValue(new Response("ok"));
    vi.doMock("./fetch", () => ({ hostFetch }));
    const { serverBaseUrl, transportFetch } = await import("./transport");
    expect(serverBaseUrl).toBe("https://mail.example.test:8443");
    await transportFetch("https://mail.example.test:8443/x");
    expect(hostFetch).toHaveBeenCalledWith("https://mail.example.test:8443/x");
    vi.doUnmock("./fetch");
  });
});
