// Reading the JMAP change stream (a text/event-stream body) into change notifications.

/** The accounts that changed, whether the shared accounts did, and the data types named. */
export type ChangeCallback = (
  accountIds: string[],
  delegationChanged: boolean,
  types?: string[],
) => void;

/** The accounts, delegation flag and data types of one event, or none when it reports no change. */
export function parseChangeEvent(
  event: string,
): { ids: string[]; delegation: boolean; types: string[] } | null {
  const dataLine = event.split("\n").find((line) => line.startsWith("data:"));
  if (dataLine === undefined) return null;
  let payload: unknown;
  try {
    payload = JSON.parse(dataLine.slice("data:".length).trim());
  } catch {
    return null;
  }
  const changed = isObject(payload) && isObject(payload.changed) ? payload.changed : {};
  const ids = Object.keys(changed);
  if (ids.length === 0) return null;
  const types = new Set<string>();
  for (const perAccount of Object.values(changed)) {
    if (isObject(perAccount)) for (const type of Object.keys(perAccount)) types.add(type);
  }
  return { ids, delegation: types.has("Delegation"), types: [...types] };
}

/**
 * Reads an event stream until it ends, calling `onChange` for each event that reports changes.
 * Events end at a blank line; line ends may be LF, CRLF or CR as the event-stream format allows.
 * Cancelling `signal` stops the read and resolves.
 */
export async function readChangeStream(
  body: ReadableStream<Uint8Array>,
  onChange: ChangeCallback,
  signal?: AbortSignal,
): Promise<void> {
  const reader = body.getReader();
  const cancel = () => void reader.cancel().catch(() => undefined);
  if (signal?.aborted) cancel();
  signal?.addEventListener("abort", cancel, { once: true });
  const decoder = new TextDecoder("utf-8");
  let buffer = "";
  try {
    for (;;) {
      let chunk: ReadableStreamReadResult<Uint8Array>;
      try {
        chunk = await reader.read();
      } catch (failure) {
        if (signal?.aborted) return;
        throw failure;
      }
      if (chunk.done) return;
      buffer += decoder.decode(chunk.value, { stream: true });
      buffer = normaliseLineEnds(buffer);
      let end: number;
      while ((end = buffer.indexOf("\n\n")) >= 0) {
        const event = buffer.slice(0, end);
        buffer = buffer.slice(end + 2);
        const change = parseChangeEvent(event);
        if (change) onChange(change.ids, change.delegation, change.types);
        if (signal?.aborted) return;
      }
    }
  } finally {
    signal?.removeEventListener("abort", cancel);
    reader.releaseLock();
  }
}

/** CRLF and lone CR become LF; a CR at the very end waits, as its LF may be in the next chunk. */
function normaliseLineEnds(text: string): string {
  const held = text.endsWith("\r") ? "\r" : "";
  const body = held ? text.slice(0, -1) : text;
  return body.replace(/\r\n?/g, "\n") + held;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** How long after a change stream ends it is opened again. */
export const STREAM_RETRY_MS = 3000;

/**
 * Keeps a change stream open until `signal` aborts: `open` reads one stream to its end, and a
 * stream that ended or failed is opened again `STREAM_RETRY_MS` later.
 */
export function followChanges(open: () => Promise<void>, signal: AbortSignal): void {
  let retry: ReturnType<typeof setTimeout> | undefined;
  signal.addEventListener("abort", () => clearTimeout(retry));
  const follow = () => {
    open()
      .then(
        () => undefined,
        () => undefined,
      )
      .finally(() => {
        if (!signal.aborted) retry = setTimeout(follow, STREAM_RETRY_MS);
      });
  };
  follow();
}
