// A transport that answers from a script and records what the client sent: for unit tests of
// what goes on the wire, where a real server cannot produce the case (split chunks, odd sessions).
import type { JmapSession, Transport } from "../core";

export interface SentRequest {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: unknown;
  signal?: AbortSignal | null;
}

export type Reply = (request: SentRequest) => Response | Promise<Response>;

export function scriptedTransport(reply: Reply): { transport: Transport; sent: SentRequest[] } {
  const sent: SentRequest[] = [];
  const transport: Transport = async (url, init = {}) => {
    const headers = Object.fromEntries(new Headers(init.headers).entries());
    const text = typeof init.body === "string" ? init.body : undefined;
    const request: SentRequest = {
      url,
      method: init.method ?? "GET",
      headers,
      body: text === undefined ? undefined : JSON.parse(text),
      signal: init.signal,
    };
    sent.push(request);
    return reply(request);
  };
  return { transport, sent };
}

export function json(body: unknown, status = 200, url?: string): Response {
  const res = new Response(JSON.stringify(body), {
    status,
    headers: { "content-type": "application/json" },
  });
  if (url) Object.defineProperty(res, "url", { value: url });
  return res;
}

export const BASE = "https://mail.example.test";

/** A session resource like the workspace server's, for account "u1" with one shared mailbox. */
export function sessionResource(overrides: Partial<JmapSession> = {}): JmapSession {
  return {
    apiUrl: `${BASE}/jmap/api`,
    eventSourceUrl: `${BASE}/jmap/eventsource?types={types}&closeafter={closeafter}&ping={ping}`,
    downloadUrl: `${BASE}/jmap/download/{accountId}/{blobId}/{name}`,
    uploadUrl: `${BASE}/jmap/upload/{accountId}`,
    capabilities: {
      "urn:ietf:params:jmap:core": {},
      "urn:ietf:params:jmap:mail": {},
      "urn:ietf:params:jmap:submission": {},
      "urn:kiv:params:jmap:categories": {},
      "urn:ietf:params:jmap:contacts": {},
    },
    accounts: {
      u1: { name: "ada@example.test", isPersonal: true, isReadOnly: false },
      u2: { name: "team@example.test", isPersonal: false, isReadOnly: true, "kiv:canSend": true },
    },
    primaryAccounts: { "urn:ietf:params:jmap:mail": "u1" },
    ...overrides,
  };
}

/**
 * A transport serving `session` at the session resource and answering every method call with
 * `answer(calls)` (by default an empty `methodResponses`).
 */
export function jmapTransport(
  session: JmapSession | (() => JmapSession) = sessionResource(),
  answer: (calls: [string, Record<string, unknown>, string][]) => unknown[] = () => [],
) {
  return scriptedTransport((request) => {
    if (request.url.endsWith("/.well-known/jmap")) {
      return json(typeof session === "function" ? session() : session);
    }
    const calls = (request.body as { methodCalls: [string, Record<string, unknown>, string][] })
      .methodCalls;
    return json({ methodResponses: answer(calls), sessionState: "s" });
  });
}
