// hostFetch: a request function with the shape of fetch that carries each
// request through the desktop host's HTTP client instead of the web view's
// own network stack.
import { invoke } from "./bridge";

/** Client settings the host's HTTP client accepts; this product sends none. */
export interface HostClientOptions {
  maxRedirections?: number;
  connectTimeout?: number;
  proxy?: unknown;
  danger?: unknown;
}

export type HostFetchInit = RequestInit & HostClientOptions;

/** The request configuration the host's HTTP client receives. */
export interface ClientConfig extends HostClientOptions {
  method: string;
  url: string;
  headers: [string, string][];
  /** The request body; travels to the host as raw bytes. */
  data: Uint8Array | null;
}

/** What "plugin:http|fetch_send" answers. */
export interface FetchSendResponse {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  rid: number;
}

const CANCELLED = "Request cancelled";
/** A body larger than this reaches the host in pieces of this size: one large call is far slower. */
export const BODY_PIECE = 8 * 1024 * 1024;
const NO_BODY_STATUSES = new Set([101, 103, 204, 205, 304]);
const CLIENT_OPTIONS = ["maxRedirections", "connectTimeout", "proxy", "danger"] as const;

// A body stream that nobody holds any more can never be read: release its
// host side (the buffered bytes and the paused transfer).
const unreadBodies =
  typeof FinalizationRegistry === "undefined"
    ? undefined
    : new FinalizationRegistry<number>((rid) => {
        ignoreFailure(invoke("plugin:http|fetch_cancel_body", { rid }));
      });

function cancelled(): Error {
  return new Error(CANCELLED);
}

function toBytes(chunk: unknown): Uint8Array {
  if (chunk instanceof Uint8Array) return chunk;
  if (chunk instanceof ArrayBuffer) return new Uint8Array(chunk);
  if (Array.isArray(chunk)) return Uint8Array.from(chunk as number[]);
  throw new Error("the host sent a body chunk that is not bytes");
}

function ignoreFailure(promise: Promise<unknown>): void {
  promise.catch(() => {});
}

export async function hostFetch(
  input: RequestInfo | URL,
  init: HostFetchInit = {},
): Promise<Response> {
  const signal = init.signal ?? (input instanceof Request ? input.signal : undefined);
  if (signal?.aborted) throw cancelled();

  const options: HostClientOptions = {};
  const requestInit: RequestInit & Record<string, unknown> = { ...init };
  for (const key of CLIENT_OPTIONS) {
    if (init[key] !== undefined) options[key] = init[key] as never;
    delete requestInit[key];
  }
  // The signal is watched here; the request object is only used to encode the body.
  delete requestInit.signal;

  const request = new Request(input instanceof Request ? input.clone() : input, requestInit);
  const buffer = await request.arrayBuffer();
  const data = buffer.byteLength === 0 ? null : new Uint8Array(buffer);

  const callerHeaders = new Headers(
    init.headers ?? (input instanceof Request ? input.headers : undefined),
  );
  const headers: [string, string][] = [...callerHeaders.entries()];
  for (const [name, value] of request.headers.entries()) {
    if (!callerHeaders.has(name)) headers.push([name, value]);
  }

  if (signal?.aborted) throw cancelled();

  const clientConfig: ClientConfig = {
    method: request.method.toUpperCase(),
    url: request.url,
    headers,
    data: data && data.byteLength > BODY_PIECE ? data.subarray(0, BODY_PIECE) : data,
    ...options,
  };
  const requestRid = await invoke<number>("plugin:http|fetch", { clientConfig });
  const cancelRequest = () =>
    ignoreFailure(invoke("plugin:http|fetch_cancel", { rid: requestRid }));
  for (let at = BODY_PIECE; data && at < data.byteLength && !signal?.aborted; at += BODY_PIECE) {
    try {
      await invoke("plugin:http|fetch_append_body", {
        rid: requestRid,
        data: data.subarray(at, at + BODY_PIECE),
      });
    } catch (error) {
      cancelRequest();
      throw error;
    }
  }
  if (signal?.aborted) {
    cancelRequest();
    throw cancelled();
  }
  signal?.addEventListener("abort", cancelRequest);

  let sent: FetchSendResponse;
  try {
    sent = await invoke<FetchSendResponse>("plugin:http|fetch_send", { rid: requestRid });
  } catch (error) {
    throw signal?.aborted ? cancelled() : error;
  } finally {
    signal?.removeEventListener("abort", cancelRequest);
  }
  const bodyRid = sent.rid;
  const cancelBody = () => ignoreFailure(invoke("plugin:http|fetch_cancel_body", { rid: bodyRid }));
  if (signal?.aborted) {
    cancelBody();
    throw cancelled();
  }

  const body = NO_BODY_STATUSES.has(sent.status) ? null : bodyStream(bodyRid, cancelBody, signal);
  if (body === null) cancelBody();
  else unreadBodies?.register(body, bodyRid);

  const response = new Response(body, {
    status: sent.status,
    statusText: sent.statusText,
    headers: sent.headers,
  });
  keepUrl(response, sent.url);
  return response;
}

function bodyStream(
  rid: number,
  cancelBody: () => void,
  signal: AbortSignal | null | undefined,
): ReadableStream<Uint8Array> {
  let finished = false;
  let onAbort = () => {};
  const finish = () => {
    finished = true;
    signal?.removeEventListener("abort", onAbort);
  };
  return new ReadableStream<Uint8Array>(
    {
      start(controller) {
        onAbort = () => {
          if (finished) return;
          finish();
          controller.error(cancelled());
          cancelBody();
        };
        signal?.addEventListener("abort", onAbort);
      },
      async pull(controller) {
        let chunk: Uint8Array;
        try {
          chunk = toBytes(await invoke("plugin:http|fetch_read_body", { rid }));
        } catch (error) {
          if (finished) return;
          finish();
          controller.error(error);
          cancelBody();
          return;
        }
        if (finished) return;
        if (chunk.length === 0 || chunk[chunk.length - 1] === 1) {
          finish();
          controller.close();
          return;
        }
        controller.enqueue(chunk.subarray(0, chunk.length - 1));
      },
      cancel() {
        if (finished) return;
        finish();
        cancelBody();
      },
    },
    { highWaterMark: 0 },
  );
}

/** Gives a response (and its copies) the final URL that the host reported. */
function keepUrl(response: Response, url: string): void {
  const clone = response.clone.bind(response);
  Object.defineProperty(response, "url", { value: url });
  Object.defineProperty(response, "clone", {
    value: () => {
      const copy = clone();
      keepUrl(copy, url);
      return copy;
    },
  });
}
