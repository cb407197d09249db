// The interface's side of the desktop host: command calls by name, ordered
// message channels from the host and handles of host-side objects.
//
// The host injects one frozen object into the top frame of its own page
// before any of the page's scripts run. Its absence means the interface runs
// in an ordinary browser.

/** The object the desktop host places on `window` as `__CORVANE_HOST__`. */
export interface HostBridge {
  /** The default server base URL: "https://" + host (and port), no trailing slash. */
  readonly serverBaseUrl: string;
  /**
   * Calls a host command. Byte arrays (`Uint8Array`) anywhere in `args` travel
   * raw, never as JSON numbers; a command whose result is bytes resolves with
   * a `Uint8Array`. Rejects with an `Error` carrying the host's message.
   */
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  /** Registers a receiver of channel payloads; returns its callback id. */
  registerCallback(receiver: (payload: unknown) => void): number;
  unregisterCallback(id: number): void;
}

declare global {
  interface Window {
    __CORVANE_HOST__?: HostBridge;
  }
}

/** The host bridge of this page, or undefined in an ordinary browser. */
export function getHostBridge(): HostBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__CORVANE_HOST__;
}

/** True when the interface runs inside the desktop host. */
export function isDesktopHost(): boolean {
  return getHostBridge() !== undefined;
}

/** Sends a command through the host bridge and resolves with its result. */
export async function invoke<T = unknown>(
  command: string,
  args: Record<string, unknown> = {},
): Promise<T> {
  const bridge = getHostBridge();
  if (!bridge) throw new Error(`host command ${command} is not available outside the desktop host`);
  return (await bridge.invoke(command, args)) as T;
}

/** One message from the host as it travels on a channel. */
type ChannelPayload = { index: number; message: unknown } | { index: number; end: true };

function isEnd(payload: ChannelPayload): payload is { index: number; end: true } {
  return "end" in payload && payload.end === true;
}

/**
 * An ordered stream of messages from the host. The host numbers each message
 * from 0 and finishes with an end marker carrying the next number; messages
 * that arrive early wait until their turn.
 */
export class HostChannel<T = unknown> {
  readonly id: number;
  private handler: (message: T) => void;
  private nextIndex = 0;
  private readonly early = new Map<number, T>();
  private endIndex: number | undefined;
  private registered = true;

  constructor(onMessage: (message: T) => void = () => {}) {
    this.handler = onMessage;
    const bridge = getHostBridge();
    if (!bridge) throw new Error("host channels are not available outside the desktop host");
    this.id = bridge.registerCallback((payload) => this.receive(payload as ChannelPayload));
  }

  get onmessage(): (message: T) => void {
    return this.handler;
  }

  set onmessage(handler: (message: T) => void) {
    this.handler = handler;
  }

  /** A channel passed as a command argument serialises as "__CHANNEL__:" + id. */
  toJSON(): string {
    return `__CHANNEL__:${this.id}`;
  }

  private receive(payload: ChannelPayload): void {
    if (!this.registered) return;
    if (isEnd(payload)) {
      if (payload.index === this.nextIndex) this.unregister();
      else this.endIndex = payload.index;
      return;
    }
    if (payload.index !== this.nextIndex) {
      if (payload.index > this.nextIndex) this.early.set(payload.index, payload.message as T);
      return;
    }
    this.deliver(payload.message as T);
    while (this.early.has(this.nextIndex)) {
      const message = this.early.get(this.nextIndex) as T;
      this.early.delete(this.nextIndex);
      this.deliver(message);
    }
    if (this.endIndex !== undefined && this.nextIndex === this.endIndex) this.unregister();
  }

  private deliver(message: T): void {
    this.nextIndex += 1;
    this.handler(message);
  }

  private unregister(): void {
    this.registered = false;
    this.early.clear();
    getHostBridge()?.unregisterCallback(this.id);
  }
}

/** A handle of an object that lives in the host; `close()` releases it there. */
export class HostResource {
  readonly rid: number;

  constructor(rid: number) {
    this.rid = rid;
  }

  async close(): Promise<void> {
    await invoke("plugin:resources|close", { rid: this.rid });
  }
}
