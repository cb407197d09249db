// Messages the desktop host sends the page: addresses a start of the
// program was given and notifications the user clicked. The host keeps them
// until the page listens; one channel carries them to every subscriber.
import { HostChannel, getHostBridge, invoke } from "./bridge";

export type DesktopEvent = { type: "open"; url: string } | { type: "notification"; tag: string };

type Subscriber = (event: DesktopEvent) => void;

const subscribers = new Set<Subscriber>();
let channel: HostChannel<DesktopEvent> | null = null;
// Events that came before anyone subscribed wait for the first subscriber.
let early: DesktopEvent[] = [];

function deliver(event: DesktopEvent): void {
  if (subscribers.size === 0) {
    early.push(event);
    return;
  }
  for (const subscriber of subscribers) subscriber(event);
}

/**
 * Calls `subscriber` with each desktop event; returns the unsubscribe
 * function. Outside the desktop host nothing ever arrives.
 */
export function onDesktopEvent(subscriber: Subscriber): () => void {
  subscribers.add(subscriber);
  if (early.length > 0) {
    const waiting = early;
    early = [];
    for (const event of waiting) subscriber(event);
  }
  if (!channel && getHostBridge()) {
    channel = new HostChannel<DesktopEvent>(deliver);
    invoke("plugin:desktop|listen", { channel }).catch(() => {
      channel = null;
    });
  }
  return () => {
    subscribers.delete(subscriber);
  };
}

/** For tests: forgets the channel and every subscriber. */
export function resetDesktopEvents(): void {
  subscribers.clear();
  early = [];
  channel = null;
}
