/** The error of every workspace client operation; its message is a short English text. */
export class JmapError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "JmapError";
  }
}

/** Wraps a failure of the transport itself: its own message, or "network error". */
export function transportError(failure: unknown): JmapError {
  const message = failure instanceof Error ? failure.message : "";
  return new JmapError(message || "network error");
}
