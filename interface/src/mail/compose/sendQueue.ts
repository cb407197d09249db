// The message that waits out its undo window before it is submitted. One at a time: a second
// hand-over sends the waiting one at once. The waiting send is taken out before the submission
// is awaited, so each message is submitted at most once whatever triggers it.
import type { QueuedSend } from "./composeContext";

export const UNDO_WINDOW_MS = 5000;

export interface Timers {
  set(run: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

export const realTimers: Timers = {
  set: (run, ms) => setTimeout(run, ms),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export interface SendQueueEvents {
  /** Submits the message; rejects on failure. */
  submit(q: QueuedSend): Promise<void>;
  /** The waiting message changed (a send is pending, or none). */
  onPending(q: QueuedSend | null): void;
  onSent(q: QueuedSend): void;
  onFailed(q: QueuedSend, failure: unknown): void;
  onUndone(q: QueuedSend): void;
}

export class SendQueue {
  #pending: QueuedSend | null = null;
  #timer: unknown = null;
  readonly #events: SendQueueEvents;
  readonly #timers: Timers;
  /** Submissions started and not yet answered. */
  readonly #inFlight = new Set<Promise<void>>();

  constructor(events: SendQueueEvents, timers: Timers = realTimers) {
    this.#events = events;
    this.#timers = timers;
  }

  get pending(): QueuedSend | null {
    return this.#pending;
  }

  /** Starts the undo window of `q`; a message already waiting is sent first. */
  queue(q: QueuedSend): void {
    if (this.#pending) void this.flush();
    this.#pending = q;
    this.#timer = this.#timers.set(() => void this.flush(), UNDO_WINDOW_MS);
    this.#events.onPending(q);
  }

  /** Drops the waiting message; it stays a draft. */
  undo(): void {
    const q = this.#take();
    if (!q) return;
    this.#events.onPending(null);
    this.#events.onUndone(q);
  }

  /**
   * Sends the waiting message now, and waits for it and for every submission still in flight.
   */
  async flush(): Promise<void> {
    const q = this.#take();
    if (q) {
      this.#events.onPending(null);
      const run = this.#events.submit(q).then(
        () => this.#events.onSent(q),
        (failure: unknown) => this.#events.onFailed(q, failure),
      );
      this.#inFlight.add(run);
      void run.finally(() => this.#inFlight.delete(run));
    }
    await Promise.all([...this.#inFlight]);
  }

  #take(): QueuedSend | null {
    const q = this.#pending;
    if (this.#timer !== null) this.#timers.clear(this.#timer);
    this.#timer = null;
    this.#pending = null;
    return q;
  }
}
