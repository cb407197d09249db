// The session against a real workspace server on a loopback port.
import { afterAll, beforeAll, beforeEach, describe, expect, test } from "vitest";
import { demoAccount } from "../../e2e/support/demo";
import { totp } from "../../e2e/support/totp";
import { startServer, type DemoAccount, type RunningServer } from "../../test-support/server";
import { AuthError } from "./authError";
import { RefreshTokenStore, refreshTokenKey } from "./refreshTokenStore";
import { EncryptedStorageSlot, FallbackSlot, memoryKeyVault, type KeyVault } from "./secretSlots";
import { SessionCore, type SessionEvent } from "./sessionCore";

interface Harness {
  core: SessionCore;
  store: RefreshTokenStore;
  clock: { now: number };
  /** "METHOD path" of every request the session sent, in order. */
  sent: string[];
  events: SessionEvent[];
}

function browserStore(vault: KeyVault): RefreshTokenStore {
  return new RefreshTokenStore(
    new EncryptedStorageSlot(() => localStorage, refreshTokenKey, vault),
    new FallbackSlot(new EncryptedStorageSlot(() => sessionStorage, refreshTokenKey, vault)),
  );
}

function harness(server: RunningServer, vault: KeyVault = memoryKeyVault()): Harness {
  const clock = { now: Date.UTC(2026, 0, 1) };
  const sent: string[] = [];
  const store = browserStore(vault);
  const core = new SessionCore({
    baseUrl: server.baseUrl,
    store,
    now: () => clock.now,
    fetch: (url, init) => {
      const body = init?.body instanceof URLSearchParams ? init.body : null;
      const grant = body?.get("grant_type");
      sent.push(`${init?.method ?? "GET"} ${new URL(url).pathname}${grant ? ` ${grant}` : ""}`);
      return fetch(url, init);
    },
  });
  const events: SessionEvent[] = [];
  core.subscribe((event) => events.push(event));
  return { core, store, clock, sent, events };
}

const sessionResource = (server: RunningServer) => `${server.baseUrl}/.well-known/jmap`;
const refreshes = (h: Harness) => h.sent.filter((line) => line.endsWith("refresh_token")).length;

async function refreshWith(server: RunningServer, refreshToken: string): Promise<number> {
  const response = await fetch(`${server.baseUrl}/oauth/token`, {
    method: "POST",
    body: new URLSearchParams({
      grant_type: "refresh_token",
      refresh_token: refreshToken,
      client_id: "web",
      scope: "openid email profile",
    }),
  });
  return response.status;
}

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
});

describe("with the default token lifetime", () => {
  let server: RunningServer;
  let user: DemoAccount;
  let secondFactorUser: DemoAccount;

  beforeAll(async () => {
    server = await startServer({ args: ["--seed", "demo", "--access-token-ttl", "60"] });
    user = demoAccount(server.dataDir, { secondFactor: false });
    secondFactorUser = demoAccount(server.dataDir, { secondFactor: true });
  }, 30_000);
  afterAll(() => server?.stop());

  test("signing in reads the identity and authorizes requests", async () => {
    const h = harness(server);
    const identity = await h.core.signIn(user.email, user.password);
    expect(identity.sub).not.toBe("");
    expect(identity.email).toBe(user.email);
    expect(h.events).toContainEqual({ type: "identity", identity });
    const response = await h.core.authorizedFetch(sessionResource(server));
    expect(response.status).toBe(200);
    expect(refreshes(h)).toBe(0);
  });

  test.each([
    [true, () => localStorage, () => sessionStorage],
    [false, () => sessionStorage, () => localStorage],
  ])(
    "remember %s: only one store holds the token, never in clear",
    async (remember, holder, other) => {
      const vault = memoryKeyVault();
      const h = harness(server, vault);
      await h.core.signIn(user.email, user.password, undefined, remember);
      const refreshToken = await h.store.read();
      expect(refreshToken).toBeTruthy();
      const stored = holder().getItem(refreshTokenKey);
      expect(stored).not.toBeNull();
      expect(stored).not.toContain(refreshToken!);
      expect(other().getItem(refreshTokenKey)).toBeNull();

      // A new start over the same stores signs in from the stored token, and the token stays in
      // the store the user chose.
      const restarted = harness(server, vault);
      await expect(restarted.core.refresh()).resolves.toEqual(expect.any(String));
      expect(restarted.events).toContainEqual({
        type: "identity",
        identity: expect.objectContaining({ email: user.email }),
      });
      expect(holder().getItem(refreshTokenKey)).not.toBeNull();
      expect(other().getItem(refreshTokenKey)).toBeNull();
      await expect(restarted.store.isRemembered()).resolves.toBe(remember);
    },
  );

  test("renews 30 seconds before expiry, not earlier", async () => {
    const h = harness(server);
    await h.core.signIn(user.email, user.password);
    h.clock.now += 29_000; // 31 s left
    expect((await h.core.authorizedFetch(sessionResource(server))).status).toBe(200);
    expect(refreshes(h)).toBe(0);
    h.clock.now += 2_000; // 29 s left
    expect((await h.core.authorizedFetch(sessionResource(server))).status).toBe(200);
    expect(h.sent.slice(-2)).toEqual(["POST /oauth/token refresh_token", "GET /.well-known/jmap"]);
  });

  test("calls that find the token stale together share one refresh", async () => {
    const h = harness(server);
    await h.core.signIn(user.email, user.password);
    h.clock.now += 45_000;
    const answers = await Promise.all(
      [1, 2, 3].map(() => h.core.authorizedFetch(sessionResource(server))),
    );
    expect(answers.map((answer) => answer.status)).toEqual([200, 200, 200]);
    expect(refreshes(h)).toBe(1);
  });

  test("a request answered 401 is sent again once with a renewed token", async () => {
    const h = harness(server);
    await h.core.signIn(user.email, user.password);
    // The server no longer accepts the token held in memory.
    (h.core as unknown as { accessToken: string }).accessToken = "no-longer-valid";
    const response = await h.core.authorizedFetch(sessionResource(server));
    expect(response.status).toBe(200);
    expect(h.sent.slice(-3)).toEqual([
      "GET /.well-known/jmap",
      "POST /oauth/token refresh_token",
      "GET /.well-known/jmap",
    ]);
  });

  test("a refresh that fails signs the user out before the error is raised", async () => {
    const h = harness(server);
    await h.core.signIn(user.email, user.password, undefined, true);
    const refreshToken = (await h.store.read())!;
    await fetch(`${server.baseUrl}/oauth/revoke`, {
      method: "POST",
      body: new URLSearchParams({
        token: refreshToken,
        token_type_hint: "refresh_token",
        client_id: "web",
      }),
    });
    h.clock.now += 60_000;
    await expect(h.core.authorizedFetch(sessionResource(server))).rejects.toThrow(
      "session expired",
    );
    expect(h.events.at(-1)).toEqual({ type: "signedOut" });
    await expect(h.store.read()).resolves.toBeNull();
    expect(localStorage.getItem(refreshTokenKey)).toBeNull();
  });

  test("sign-out revokes the refresh token and forgets every token", async () => {
    const h = harness(server);
    await h.core.signIn(user.email, user.password, undefined, true);
    const refreshToken = (await h.store.read())!;
    let heldWorkRan = false;
    h.core.addBeforeSignOut(async () => {
      // Work registered before sign-out still has a valid session.
      heldWorkRan = (await h.core.authorizedFetch(sessionResource(server))).ok;
    });
    await h.core.signOut();
    expect(heldWorkRan).toBe(true);
    expect(h.events.at(-1)).toEqual({ type: "signedOut" });
    expect(h.sent.at(-1)).toBe("POST /oauth/revoke");
    await expect(h.store.read()).resolves.toBeNull();
    expect(await refreshWith(server, refreshToken)).not.toBe(200);
    await expect(h.core.authorizedFetch(sessionResource(server))).rejects.toThrow(
      "session expired",
    );
  });

  test.each([
    {
      label: "a wrong password",
      args: () => [user.email, "not-the-password"],
      kind: "bad_credentials",
    },
    {
      label: "an unknown address",
      args: () => ["nobody@kiv.test", "whatever-1"],
      kind: "bad_credentials",
    },
    {
      label: "a second-factor account without a code",
      args: () => [secondFactorUser.email, secondFactorUser.password],
      kind: "second_factor",
    },
    {
      label: "a wrong second-factor code",
      args: () => [secondFactorUser.email, secondFactorUser.password, "000000"],
      kind: "second_factor",
    },
  ])("$label fails with $kind and stores nothing", async ({ args, kind }) => {
    const h = harness(server);
    const [name, password, otp] = args() as [string, string, string?];
    const failure = await h.core.signIn(name, password, otp).catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(AuthError);
    expect((failure as AuthError).kind).toBe(kind);
    expect(h.events).toEqual([]);
    await expect(h.store.read()).resolves.toBeNull();
  });

  test("a second-factor account signs in with the current code", async () => {
    const h = harness(server);
    const code = totp(secondFactorUser.totpSecret!);
    const identity = await h.core.signIn(secondFactorUser.email, secondFactorUser.password, code);
    expect(identity.email).toBe(secondFactorUser.email);
  });
});

describe("with a 20-second token", () => {
  let server: RunningServer;
  beforeAll(async () => {
    server = await startServer({ args: ["--seed", "demo", "--access-token-ttl", "20"] });
  }, 30_000);
  afterAll(() => server?.stop());

  test("the token is renewed before the next request", async () => {
    const h = harness(server);
    const user = demoAccount(server.dataDir, { secondFactor: false });
    await h.core.signIn(user.email, user.password);
    expect((await h.core.authorizedFetch(sessionResource(server))).status).toBe(200);
    expect(h.sent.slice(-2)).toEqual(["POST /oauth/token refresh_token", "GET /.well-known/jmap"]);
  });
});

describe("when the server is down", () => {
  test(
    "sign-out still ends the session locally; sign-in reports a network failure",
    { timeout: 30_000 },
    async () => {
      const server = await startServer({ args: ["--seed", "demo"] });
      const user = demoAccount(server.dataDir, { secondFactor: false });
      const h = harness(server);
      await h.core.signIn(user.email, user.password, undefined, true);
      await server.stop();

      await h.core.signOut();
      expect(h.events.at(-1)).toEqual({ type: "signedOut" });
      await expect(h.store.read()).resolves.toBeNull();
      expect(localStorage.getItem(refreshTokenKey)).toBeNull();

      const failure = await h.core
        .signIn(user.email, user.password)
        .catch((error: unknown) => error);
      expect((failure as AuthError).kind).toBe("network");
      await expect(h.core.refresh()).resolves.toBeNull();
    },
  );
});
