// Addresses the program was started with (corvane-desktop mailto:...),
// including those a later start handed over: a mailto address becomes a
// pending new message and the mail screen opens. The compose window takes
// the pending message with takePendingCompose(); it survives a sign-in.
import { getHostBridge } from "./bridge";
import { onDesktopEvent } from "./desktop-events";
import { type ComposeFields, parseMailto } from "./mailto";

export const PENDING_COMPOSE_KEY = "kiv.compose";
export const MAIL_PATH = "/mail";

type Navigate = (path: string) => void;

/** Moves the router to `path` the way a link would (the router hears popstate). */
export function navigateInPage(path: string): void {
  window.history.pushState({}, "", path);
  window.dispatchEvent(new PopStateEvent("popstate"));
}

/** Remembers `fields` as the next message to write and opens the mail screen. */
export function openMailto(url: string, navigate: Navigate = navigateInPage): boolean {
  const fields = parseMailto(url);
  if (!fields) return false;
  sessionStorage.setItem(PENDING_COMPOSE_KEY, JSON.stringify(fields));
  navigate(MAIL_PATH);
  return true;
}

/** The pending message from a mailto start, once; null when there is none. */
export function takePendingCompose(): ComposeFields | null {
  const text = sessionStorage.getItem(PENDING_COMPOSE_KEY);
  sessionStorage.removeItem(PENDING_COMPOSE_KEY);
  if (!text) return null;
  try {
    return JSON.parse(text) as ComposeFields;
  } catch {
    return null;
  }
}

/** Starts handling launch addresses; returns the stop function. */
export function startLaunchHandling(navigate: Navigate = navigateInPage): () => void {
  return onDesktopEvent((event) => {
    if (event.type === "open") openMailto(event.url, navigate);
  });
}

if (getHostBridge()) startLaunchHandling();
