// The token state of the interface process: sign-in with the authorization-code grant and
// PKCE, single-flight refresh, authorized requests and sign-out with revocation. One instance
// serves every provider, so a rebuilt tree keeps the tokens.
import { AuthError } from "./authError";
import { emptyIdentity, identityFromIdToken, type Identity } from "./identity";
import { newPkceAttempt } from "./pkce";
import type { RefreshTokenStore } from "./refreshTokenStore";

export const clientId = "web";
export const scope = "openid email profile";
/** Renew this long before the access token expires. */
export const renewalMarginMs = 30_000;

export type FetchFunction = (input: string, init?: RequestInit) => Promise<Response>;

export interface TokenSet {
  identity: Identity;
  accessToken: string;
  refreshToken: string;
  /** Seconds. */
  expiresIn: number;
}

export interface SessionDeps {
  baseUrl: string;
  fetch: FetchFunction;
  store: RefreshTokenStore;
  /** Milliseconds since the epoch. */
  now?: () => number;
}

export type SessionEvent = { type: "identity"; identity: Identity } | { type: "signedOut" };
type Listener = (event: SessionEvent) => void;
/** Work that must finish while the session is still valid (for example a held message). */
export type BeforeSignOut = () => Promise<void> | void;

const secondFactorPattern = /second factor|otp|2fa/i;

function form(fields: [string, string][]): URLSearchParams {
  const body = new URLSearchParams();
  for (const [name, value] of fields) body.append(name, value);
  return body;
}

async function readJsonRecord(response: Response): Promise<Record<string, unknown>> {
  try {
    const value: unknown = await response.json();
    return typeof value === "object" && value !== null ? (value as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

function tokenSetFrom(answer: Record<string, unknown>, identity: Identity): TokenSet | null {
  if (typeof answer.access_token !== "string" || answer.access_token === "") return null;
  return {
    identity,
    accessToken: answer.access_token,
    refreshToken: typeof answer.refresh_token === "string" ? answer.refresh_token : "",
    expiresIn: typeof answer.expires_in === "number" ? answer.expires_in : 0,
  };
}

export class SessionCore {
  private readonly deps: SessionDeps;
  private readonly now: () => number;
  private accessToken: string | null = null;
  private expiresAt = 0;
  private inFlight: Promise<string | null> | null = null;
  /** Bumped by each sign-out, so a refresh that was overtaken by it stores nothing. */
  private generation = 0;
  private readonly listeners = new Set<Listener>();
  private readonly beforeSignOut = new Set<BeforeSignOut>();

  constructor(deps: SessionDeps) {
    this.deps = deps;
    this.now = deps.now ?? Date.now;
  }

  get endpoints() {
    const base = this.deps.baseUrl;
    return {
      authorize: `${base}/oauth/authorize`,
      token: `${base}/oauth/token`,
      revoke: `${base}/oauth/revoke`,
      redirect: `${base}/auth/callback`,
    };
  }

  /** The server this session signs in to. */
  get baseUrl(): string {
    return this.deps.baseUrl;
  }

  get store(): RefreshTokenStore {
    return this.deps.store;
  }

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** Registers work that a user's sign-out waits for; returns the means to unregister. */
  addBeforeSignOut(task: BeforeSignOut): () => void {
    this.beforeSignOut.add(task);
    return () => this.beforeSignOut.delete(task);
  }

  private emit(event: SessionEvent): void {
    for (const listener of [...this.listeners]) listener(event);
  }

  /** Runs the sign-in flow and returns the tokens; stores nothing. */
  async authenticate(username: string, password: string, otp?: string): Promise<TokenSet> {
    const attempt = await newPkceAttempt();
    const { authorize, token, redirect } = this.endpoints;
    const fields: [string, string][] = [
      ["response_type", "code"],
      ["client_id", clientId],
      ["redirect_uri", redirect],
      ["scope", scope],
      ["state", attempt.state],
      ["nonce", attempt.nonce],
      ["code_challenge", attempt.challenge],
      ["code_challenge_method", "S256"],
      ["username", username],
      ["password", password],
    ];
    if (otp) fields.push(["otp", otp]);

    let response: Response;
    try {
      response = await this.deps.fetch(authorize, {
        method: "POST",
        headers: { "content-type": "application/x-www-form-urlencoded" },
        body: form(fields),
        redirect: "follow",
      });
    } catch {
      throw new AuthError("network");
    }

    if (response.status === 401) {
      const body = await readJsonRecord(response);
      const text =
        typeof body.error_description === "string"
          ? body.error_description
          : typeof body.error === "string"
            ? body.error
            : "";
      throw new AuthError(secondFactorPattern.test(text) ? "second_factor" : "bad_credentials");
    }
    if (response.status === 429) throw new AuthError("rate_limited");

    let query: URLSearchParams;
    try {
      query = new URL(response.url).searchParams;
    } catch {
      query = new URLSearchParams();
    }
    const error = query.get("error");
    if (error !== null) {
      if (error === "access_denied") throw new AuthError("bad_credentials");
      throw new AuthError("generic", error);
    }
    const code = query.get("code");
    if (code === null) throw new AuthError("generic", "no authorization code returned");
    const returnedState = query.get("state");
    // A redirect that does not carry back the state it was sent with is refused like a wrong one.
    if (returnedState !== attempt.state) {
      throw new AuthError("generic", "state mismatch");
    }

    const exchange = await this.deps.fetch(token, {
      method: "POST",
      headers: { "content-type": "application/x-www-form-urlencoded" },
      body: form([
        ["grant_type", "authorization_code"],
        ["code", code],
        ["client_id", clientId],
        ["redirect_uri", redirect],
        ["code_verifier", attempt.verifier],
      ]),
    });
    if (!exchange.ok) throw new AuthError("generic", "token exchange failed");
    const answer = (await exchange.json()) as Record<string, unknown>;
    const identity = identityFromIdToken(answer.id_token);
    if (identity === null) throw new AuthError("generic", "no identity in token");
    const set = tokenSetFrom(answer, identity);
    if (set === null) throw new AuthError("generic", "token exchange failed");
    return set;
  }

  /** Keeps the access token in memory and the refresh token in the chosen store. */
  async storeTokenSet(set: TokenSet, remember: boolean): Promise<void> {
    this.accessToken = set.accessToken;
    this.expiresAt = this.now() + set.expiresIn * 1000;
    await this.deps.store.write(set.refreshToken, remember);
    if (set.identity.sub !== "") this.emit({ type: "identity", identity: set.identity });
  }

  /** Signs in and stores the tokens; returns the identity. */
  async signIn(
    username: string,
    password: string,
    otp?: string,
    remember = false,
  ): Promise<Identity> {
    const set = await this.authenticate(username, password, otp);
    this.generation++;
    await this.storeTokenSet(set, remember);
    return set.identity;
  }

  /** Exchanges the stored refresh token; one request at a time. Resolves with the new token. */
  refresh(): Promise<string | null> {
    this.inFlight ??= this.runRefresh().finally(() => {
      this.inFlight = null;
    });
    return this.inFlight;
  }

  private async runRefresh(): Promise<string | null> {
    const generation = this.generation;
    const refreshToken = await this.deps.store.read();
    if (refreshToken === null) return null;
    let answer: Record<string, unknown>;
    try {
      const response = await this.deps.fetch(this.endpoints.token, {
        method: "POST",
        headers: { "content-type": "application/x-www-form-urlencoded" },
        body: form([
          ["grant_type", "refresh_token"],
          ["refresh_token", refreshToken],
          ["client_id", clientId],
          ["scope", scope],
        ]),
      });
      if (!response.ok) return null;
      answer = (await response.json()) as Record<string, unknown>;
    } catch {
      return null;
    }
    const set = tokenSetFrom(answer, identityFromIdToken(answer.id_token) ?? emptyIdentity);
    if (set === null || generation !== this.generation) return null;
    if (set.refreshToken === "") set.refreshToken = refreshToken;
    await this.storeTokenSet(set, await this.deps.store.isRemembered());
    return set.accessToken;
  }

  needsRefresh(): boolean {
    return this.accessToken === null || this.now() > this.expiresAt - renewalMarginMs;
  }

  /** Sends a request with the access token, renewing it when due and once after a 401. */
  async authorizedFetch(url: string, init: RequestInit = {}): Promise<Response> {
    let token = this.accessToken;
    if (this.needsRefresh()) token = await this.refresh();
    if (token === null) return this.expire();
    const first = await this.deps.fetch(url, withBearer(init, token));
    if (first.status !== 401) return first;
    const renewed = await this.refresh();
    if (renewed === null) return this.expire();
    return this.deps.fetch(url, withBearer(init, renewed));
  }

  private async expire(): Promise<never> {
    await this.endSession();
    throw new Error("session expired");
  }

  /** The user's sign-out: lets registered work finish first, then ends the session. */
  async signOut(): Promise<void> {
    await Promise.allSettled([...this.beforeSignOut].map(async (task) => task()));
    await this.endSession();
  }

  /** Forgets every token locally, then asks the server to revoke the refresh token. */
  async endSession(): Promise<void> {
    this.generation++;
    const refreshToken = await this.deps.store.read();
    this.accessToken = null;
    this.expiresAt = 0;
    await this.deps.store.clear();
    this.emit({ type: "signedOut" });
    if (refreshToken === null) return;
    try {
      await this.deps.fetch(this.endpoints.revoke, {
        method: "POST",
        headers: { "content-type": "application/x-www-form-urlencoded" },
        body: form([
          ["token", refreshToken],
          ["token_type_hint", "refresh_token"],
          ["client_id", clientId],
        ]),
      });
    } catch {
      // offline: the session has ended locally all the same
    }
  }
}

function withBearer(init: RequestInit, token: string): RequestInit {
  const headers = new Headers(init.headers);
  headers.set("authorization", `Bearer ${token}`);
  return { ...init, headers };
}
