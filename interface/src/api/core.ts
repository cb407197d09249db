// The core of the workspace client: session discovery, the account choice, the method-call
// engine, the change subscription and the JSON endpoint calls shared by every domain.
import { readChangeStream, type ChangeCallback } from "./changeStream";
import { JmapError, transportError } from "./jmapError";
import { eventSourceUrlFor, resolveSessionUrl } from "./urlTemplates";

/** A fetch-like function: the session's `authorizedFetch`, or plain `fetch` in tests. */
export type Transport = (url: string, init?: RequestInit) => Promise<Response>;

export interface AccountInfo {
  name: string;
  isPersonal: boolean;
  isReadOnly: boolean;
  "kiv:canSend"?: boolean;
}

export interface JmapSession {
  apiUrl: string;
  eventSourceUrl: string;
  downloadUrl: string;
  uploadUrl: string;
  accounts?: Record<string, AccountInfo>;
  primaryAccounts?: Record<string, string>;
  capabilities?: Record<string, unknown>;
  "kiv:aiEnabled"?: boolean;
  "kiv:isAdmin"?: boolean;
  "kiv:sendAs"?: string[];
}

export interface SharedMailbox {
  id: string;
  name: string;
  canSend: boolean;
  readOnly: boolean;
}

/** A method call: name, arguments, call id. */
export type MethodCall = [string, Record<string, unknown>, string];

export interface JmapResponse {
  methodResponses: MethodCall[];
}

export const MAIL_CAPABILITY = "urn:ietf:params:jmap:mail";
/** The server's own Email properties ("kiv:…") and mail endpoints (snooze, follow-up dates…). */
export const VENDOR_MAIL_CAPABILITY = "urn:kiv:params:jmap:mail";
export const CATEGORIES_CAPABILITY = "urn:kiv:params:jmap:categories";

/** Whether the session advertises the capability. */
export function advertises(session: JmapSession, uri: string): boolean {
  const advertised = session.capabilities;
  return typeof advertised === "object" && advertised !== null && Object.hasOwn(advertised, uri);
}

/** The capabilities every request declares, in this order. */
export const CAPABILITIES = [
  "urn:ietf:params:jmap:core",
  MAIL_CAPABILITY,
  "urn:ietf:params:jmap:submission",
  "urn:kiv:params:jmap:categories",
  "urn:ietf:params:jmap:contacts",
] as const;

/** Capabilities declared only when the session advertises them. */
const OPTIONAL_CAPABILITIES = [VENDOR_MAIL_CAPABILITY] as const;

/**
 * The capabilities a request declares: those of the five that the session advertises, so that
 * a server without some extension still accepts the standard calls. A session that lists no
 * capabilities at all gets all five.
 */
export function usingFor(session: JmapSession): string[] {
  const advertised = session.capabilities;
  if (typeof advertised !== "object" || advertised === null) return [...CAPABILITIES];
  return [...CAPABILITIES, ...OPTIONAL_CAPABILITIES].filter((uri) =>
    Object.hasOwn(advertised, uri),
  );
}

/** The arguments of the response to `callId`; fails on a missing or an error response. */
export function responseFor(response: JmapResponse, callId: string): Record<string, unknown> {
  const responses = Array.isArray(response.methodResponses) ? response.methodResponses : [];
  const found = responses.find((triple) => Array.isArray(triple) && triple[2] === callId);
  if (!found) throw new JmapError("missing method response");
  const [name, args] = found;
  if (name === "error") {
    const type = typeof args?.type === "string" && args.type ? args.type : "unknown";
    throw new JmapError(`JMAP error: ${type}`);
  }
  return args ?? {};
}

/** The `list` member of a /get response, empty when missing. */
export function listOf<T>(args: Record<string, unknown>): T[] {
  return Array.isArray(args.list) ? (args.list as T[]) : [];
}

/** Whether a /set result's `notUpdated` or `notDestroyed` map names the id. */
export function mentions(map: unknown, id: string): boolean {
  return typeof map === "object" && map !== null && Object.hasOwn(map, id);
}

/** One entry of a /set result's `created` map, if there. */
export function entry(map: unknown, key: string): Record<string, unknown> | undefined {
  if (typeof map !== "object" || map === null || !Object.hasOwn(map, key)) return undefined;
  const value = (map as Record<string, unknown>)[key];
  return typeof value === "object" && value !== null
    ? (value as Record<string, unknown>)
    : undefined;
}

export class JmapEngine {
  readonly #transport: Transport;
  readonly #baseUrl: string;
  #session: JmapSession | undefined;
  /** The session request on its way, which every caller meanwhile waits for. */
  #discovering: Promise<JmapSession> | undefined;
  #activeAccountId: string | undefined;

  constructor(transport: Transport, baseUrl: string) {
    this.#transport = transport;
    this.#baseUrl = baseUrl.replace(/\/+$/, "");
  }

  get baseUrl(): string {
    return this.#baseUrl;
  }

  /** The JMAP session resource, fetched once and then kept. */
  async session(): Promise<JmapSession> {
    return this.#session ?? this.#discover();
  }

  /** Reads the session again, or joins the read already on its way. */
  #discover(): Promise<JmapSession> {
    this.#discovering ??= this.#fetchSession().finally(() => {
      this.#discovering = undefined;
    });
    return this.#discovering;
  }

  /** The account that account-scoped operations address: the active one, else the own one. */
  async accountId(): Promise<string> {
    const session = await this.session();
    const active = this.#activeAccountId;
    if (active !== undefined && session.accounts && Object.hasOwn(session.accounts, active)) {
      return active;
    }
    return primaryMailAccount(session);
  }

  /** The user's own mail account, whatever account is active. */
  async ownAccountId(): Promise<string> {
    return primaryMailAccount(await this.session());
  }

  setActiveAccountId(accountId: string | null | undefined): void {
    this.#activeAccountId = accountId ?? undefined;
  }

  /** The accounts shared with the user, read from a freshly fetched session. */
  async sharedMailboxes(): Promise<SharedMailbox[]> {
    const session = await this.#discover();
    const own = session.primaryAccounts?.[MAIL_CAPABILITY];
    return Object.entries(session.accounts ?? {})
      .filter(
        ([id, info]) =>
          typeof info === "object" && info !== null && info.isPersonal !== true && id !== own,
      )
      .map(([id, info]) => ({
        id,
        name: info.name,
        canSend: info["kiv:canSend"] === true,
        readOnly: info.isReadOnly === true,
      }));
  }

  /** Whether the server offers its own mail extensions (properties and endpoints). */
  async hasVendorMail(): Promise<boolean> {
    return advertises(await this.session(), VENDOR_MAIL_CAPABILITY);
  }

  async aiEnabled(): Promise<boolean> {
    return (await this.session())["kiv:aiEnabled"] === true;
  }

  async isAdmin(): Promise<boolean> {
    return (await this.session())["kiv:isAdmin"] === true;
  }

  async sendableAddresses(): Promise<string[]> {
    const sendAs = (await this.session())["kiv:sendAs"];
    return Array.isArray(sendAs) ? sendAs.filter((a) => typeof a === "string") : [];
  }

  /** Sends the method calls in one request and returns the parsed response. */
  async request(methodCalls: MethodCall[]): Promise<JmapResponse> {
    const session = await this.session();
    const body = JSON.stringify({ using: usingFor(session), methodCalls });
    let res: Response;
    try {
      res = await this.#transport(session.apiUrl, {
        method: "POST",
        headers: { "content-type": "application/json" },
        body,
      });
    } catch (failure) {
      throw transportError(failure);
    }
    if (!res.ok) throw new JmapError(`request ${res.status}`);
    const parsed = await readJson(res);
    if (typeof parsed !== "object" || parsed === null) throw new JmapError("invalid response");
    return parsed as JmapResponse;
  }

  /** Sends the calls and returns the arguments of the response to `callId`. */
  async call(methodCalls: MethodCall[], callId: string): Promise<Record<string, unknown>> {
    return responseFor(await this.request(methodCalls), callId);
  }

  /**
   * Follows the change stream until the server ends it or `signal` is cancelled, reporting each
   * change to `onChange`. Fails when the stream cannot be opened. `types` are the data types to
   * hear of; the mail screen's when not given.
   */
  async subscribeChanges(
    onChange: ChangeCallback,
    signal?: AbortSignal,
    types?: string[],
  ): Promise<void> {
    const session = await this.session();
    let res: Response;
    try {
      res = await this.#transport(eventSourceUrlFor(session.eventSourceUrl, types), {
        method: "GET",
        headers: { accept: "text/event-stream" },
        signal,
      });
    } catch (failure) {
      if (signal?.aborted) return;
      throw transportError(failure);
    }
    if (!res.ok || !res.body) throw new JmapError(`eventsource ${res.status}`);
    try {
      await readChangeStream(res.body, onChange, signal);
    } catch (failure) {
      if (signal?.aborted) return;
      throw transportError(failure);
    }
  }

  /**
   * Sends a request to one of the server's JSON endpoints. A transport failure surfaces as it is;
   * a non-2xx status fails with `failureWord` and the status.
   */
  async sendJson(
    method: string,
    path: string,
    body: unknown,
    failureWord: string,
  ): Promise<Response> {
    const init: RequestInit = { method };
    if (body !== undefined) {
      init.headers = { "content-type": "application/json" };
      init.body = JSON.stringify(body);
    }
    const res = await this.#transport(this.#baseUrl + path, init);
    if (!res.ok) throw new JmapError(`${failureWord} ${res.status}`);
    return res;
  }

  /** A request through the session's transport, as it is: for uploads of raw bytes. */
  send(url: string, init: RequestInit): Promise<Response> {
    return this.#transport(url, init);
  }

  /**
   * Sends a request to a path under the server base URL and returns the answer whatever its
   * status, for endpoints whose failures carry a text to show. A transport failure surfaces as it is.
   */
  async fetchPath(path: string, init: RequestInit): Promise<Response> {
    try {
      return await this.#transport(this.#baseUrl + path, init);
    } catch (failure) {
      throw transportError(failure);
    }
  }

  /** A GET through the transport with the client's error conventions: for blob downloads. */
  async fetchUrl(url: string, failureWord: string): Promise<Response> {
    let res: Response;
    try {
      res = await this.#transport(url, { method: "GET" });
    } catch (failure) {
      throw transportError(failure);
    }
    if (!res.ok) throw new JmapError(`${failureWord} ${res.status}`);
    return res;
  }

  async #fetchSession(): Promise<JmapSession> {
    const url = `${this.#baseUrl}/.well-known/jmap`;
    let res: Response;
    try {
      res = await this.#transport(url, { method: "GET" });
    } catch (failure) {
      throw transportError(failure);
    }
    if (!res.ok) throw new JmapError(`session ${res.status}`);
    const parsed = await readJson(res);
    if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) {
      throw new JmapError("invalid session");
    }
    const session = resolveUrls(parsed as JmapSession, res.url || url);
    this.#session = session;
    return session;
  }
}

function primaryMailAccount(session: JmapSession): string {
  const id = session.primaryAccounts?.[MAIL_CAPABILITY];
  if (typeof id !== "string") throw new JmapError("no mail account");
  return id;
}

/** The session with its four URLs made absolute against the URL it was read from. */
function resolveUrls(session: JmapSession, sessionUrl: string): JmapSession {
  const resolved = { ...session };
  for (const key of ["apiUrl", "eventSourceUrl", "downloadUrl", "uploadUrl"] as const) {
    if (typeof session[key] === "string")
      resolved[key] = resolveSessionUrl(session[key], sessionUrl);
  }
  return resolved;
}

async function readJson(res: Response): Promise<unknown> {
  try {
    return await res.json();
  } catch (failure) {
    throw transportError(failure);
  }
}
