// The home screen's one tie to the server's change stream, kept here alone so the stream can be
// swapped for a shared follower without touching the screen.
import { useEffect, useRef } from "react";
import { followChanges, type ChangeCallback } from "../api/changeStream";

/** The change stream as the workspace client offers it. */
export interface ChangeSource {
  subscribeChanges(onChange: ChangeCallback, signal?: AbortSignal, types?: string[]): Promise<void>;
}

/** The data types the home screen shows. */
export const HOME_CHANGE_TYPES = ["Email", "Mailbox", "CalendarEvent"];
/** Changes reported within this time cause one reload. */
export const HOME_CHANGE_FOLD_MS = 300;

/**
 * Calls `onMail` when mail (messages or folders) changed and `onAgenda` when the calendar did,
 * each at most once per burst, while the screen is open.
 */
export function useHomeChanges(
  source: ChangeSource | undefined,
  onMail: () => void,
  onAgenda: () => void,
): void {
  const latest = useRef({ onMail, onAgenda });
  latest.current = { onMail, onAgenda };
  useEffect(() => {
    if (!source) return;
    const stop = new AbortController();
    let mailFold: ReturnType<typeof setTimeout> | undefined;
    let agendaFold: ReturnType<typeof setTimeout> | undefined;
    const onChange: ChangeCallback = (_accounts, _delegation, types) => {
      const named = types ?? [];
      if (named.length === 0 || named.some((t) => t !== "CalendarEvent")) {
        clearTimeout(mailFold);
        mailFold = setTimeout(() => latest.current.onMail(), HOME_CHANGE_FOLD_MS);
      }
      if (named.includes("CalendarEvent")) {
        clearTimeout(agendaFold);
        agendaFold = setTimeout(() => latest.current.onAgenda(), HOME_CHANGE_FOLD_MS);
      }
    };
    followChanges(
      () => source.subscribeChanges(onChange, stop.signal, HOME_CHANGE_TYPES),
      stop.signal,
    );
    return () => {
      stop.abort();
      clearTimeout(mailFold);
      clearTimeout(agendaFold);
    };
  }, [source]);
}
