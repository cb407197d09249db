// New-mail notifications: the desktop's own inside the host, the browser's
// Notifications API elsewhere (after the user turns them on). A
// notification names the sender and the subject only, never any of the
// message's text.
import { getHostBridge, invoke } from "./bridge";
import { onDesktopEvent } from "./desktop-events";

/** A message that arrived in the Inbox. */
export interface Arrival {
  sender: string;
  subject: string;
  conversationId: string;
}

export interface NewMailNotification {
  title: string;
  body: string;
  /** Notifications with one tag replace each other. */
  tag: string;
  /** The conversation a click opens; null for a group (open the Inbox). */
  conversationId: string | null;
}

export interface NotificationTexts {
  /** The title of a group: "3 new messages". */
  groupTitle(count: number): string;
  /** Stands in for an empty subject. */
  noSubject: string;
}

export const NOTIFICATION_SETTING_KEY = "kiv.notifications";
export const GROUP_TAG = "new-mail";
/** Lines of a group before it ends with "…". */
export const GROUP_LINES = 4;
const MAX_SENDER = 100;
const MAX_SUBJECT = 200;

function clean(text: string, limit: number): string {
  // Controls (including line breaks) never reach the notification.
  // eslint-disable-next-line no-control-regex
  const flat = text.replace(/[\u0000-\u001f\u007f-\u009f\u2028\u2029]+/g, " ").trim();
  return flat.length > limit ? flat.slice(0, limit - 1) + "…" : flat;
}

/**
 * The notification for messages that arrived together, or null for none:
 * one message shows its sender and subject; several are grouped.
 */
export function buildNewMailNotification(
  arrivals: readonly Arrival[],
  texts: NotificationTexts,
): NewMailNotification | null {
  if (arrivals.length === 0) return null;
  const line = (a: Arrival) => clean(a.subject, MAX_SUBJECT) || texts.noSubject;
  if (arrivals.length === 1) {
    const only = arrivals[0];
    return {
      title: clean(only.sender, MAX_SENDER),
      body: line(only),
      tag: GROUP_TAG,
      conversationId: only.conversationId,
    };
  }
  const shown = arrivals
    .slice(0, GROUP_LINES)
    .map((a) => `${clean(a.sender, MAX_SENDER)}: ${line(a)}`);
  if (arrivals.length > GROUP_LINES) shown.push("…");
  return {
    title: texts.groupTitle(arrivals.length),
    body: shown.join("\n"),
    tag: GROUP_TAG,
    conversationId: null,
  };
}

/** Whether the user wants notifications (on unless turned off). */
export function notificationsEnabled(storage: Storage = localStorage): boolean {
  return storage.getItem(NOTIFICATION_SETTING_KEY) !== "off";
}

/**
 * Whether new mail is announced now: the user wants it and, in a browser, has granted the
 * permission.
 */
export function notificationsActive(storage: Storage = localStorage): boolean {
  if (!notificationsEnabled(storage)) return false;
  if (getHostBridge()) return true;
  return typeof Notification !== "undefined" && Notification.permission === "granted";
}

/**
 * Turns notifications on or off. In a browser turning them on asks for the
 * permission; resolves with whether they are now on.
 */
export async function setNotificationsEnabled(
  on: boolean,
  storage: Storage = localStorage,
): Promise<boolean> {
  storage.setItem(NOTIFICATION_SETTING_KEY, on ? "on" : "off");
  if (!on || getHostBridge()) return on;
  if (typeof Notification === "undefined") return false;
  if (Notification.permission === "granted") return true;
  return (await Notification.requestPermission()) === "granted";
}

type ClickHandler = (conversationId: string | null) => void;
const clickHandlers = new Set<ClickHandler>();
// The conversation each shown tag opens, for clicks reported by the host.
const conversationsByTag = new Map<string, string | null>();
let listening = false;

/** Calls `handler` when the user clicks a notification; returns the stop function. */
export function onNotificationClick(handler: ClickHandler): () => void {
  clickHandlers.add(handler);
  if (!listening && getHostBridge()) {
    listening = true;
    onDesktopEvent((event) => {
      if (event.type !== "notification") return;
      const conversation = conversationsByTag.get(event.tag) ?? null;
      for (const h of clickHandlers) h(conversation);
    });
  }
  return () => {
    clickHandlers.delete(handler);
  };
}

/**
 * Shows `notification` if the user wants notifications and the window is
 * not focused. Resolves with whether it was shown.
 */
export async function showNewMailNotification(
  notification: NewMailNotification,
  storage: Storage = localStorage,
): Promise<boolean> {
  if (!notificationsEnabled(storage) || document.hasFocus()) return false;
  const { title, body, tag, conversationId } = notification;
  if (getHostBridge()) {
    conversationsByTag.set(tag, conversationId);
    try {
      await invoke("plugin:desktop|notify", { title, body, tag });
      return true;
    } catch {
      return false;
    }
  }
  if (typeof Notification === "undefined" || Notification.permission !== "granted") return false;
  const shown = new Notification(title, { body, tag });
  shown.onclick = () => {
    window.focus();
    shown.close();
    for (const h of clickHandlers) h(conversationId);
  };
  return true;
}
