import { describe, expect, it } from "vitest";
import { RefreshTokenStore } from "./refreshTokenStore";
import { MemorySlot } from "./secretSlots";
import { SessionCore } from "./sessionCore";

const BASE = "https://mail.example.test";

/** A server whose authorization step ends on `redirect(state)`; records the paths asked for. */
function coreEndingOn(redirect: (state: string) => string) {
  const asked: string[] = [];
  const core = new SessionCore({
    baseUrl: BASE,
    store: new RefreshTokenStore(new MemorySlot(), new MemorySlot()),
    fetch: async (url, init) => {
      asked.push(new URL(url).pathname);
      const state = (init?.body as URLSearchParams | undefined)?.get("state") ?? "";
      const res = new Response(null, { status: 200 });
      Object.defineProperty(res, "url", { value: `${BASE}/auth/callback${redirect(state)}` });
      return res;
    },
  });
  return { core, asked };
}

describe("the final redirect of sign-in", () => {
  it.each([
    ["without the state it was sent with", () => "?code=c1"],
    ["with another state", () => "?code=c1&state=forged"],
    ["with an empty state", () => "?code=c1&state="],
  ])("is refused %s, and no code is exchanged", async (_, redirect) => {
    const { core, asked } = coreEndingOn(redirect);
    await expect(core.authenticate("ada@example.test", "pw")).rejects.toMatchObject({
      kind: "generic",
    });
    expect(asked).toEqual(["/oauth/authorize"]);
  });
});
