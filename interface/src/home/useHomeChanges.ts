// The home screen's handlers on the shared live-data follower: mail changes re-read the figures and
// the lists, calendar changes the agenda cards.
import { useMemo } from "react";
import { useLiveChanges, type ChangeHandler, type ChangeReport } from "../api/liveChanges";

export type { ChangeSource } from "../api/liveChanges";
import type { ChangeSource } from "../api/liveChanges";

/** The data types the home screen shows. */
export const HOME_CHANGE_TYPES = ["Email", "Mailbox", "CalendarEvent"];
/** Changes reported within this time cause one reload. */
export const HOME_CHANGE_FOLD_MS = 300;

const CALENDAR = "CalendarEvent";
const mailChanged = (report: ChangeReport) =>
  report.types.length === 0 || report.types.some((type) => type !== CALENDAR);

/**
 * Calls `onMail` when mail (messages or folders) changed and `onAgenda` when the calendar did,
 * each at most once per burst, while the screen is open.
 */
export function useHomeChanges(
  source: ChangeSource | undefined,
  onMail: () => void,
  onAgenda: () => void,
): void {
  const handlers = useMemo<Record<string, ChangeHandler>>(
    () => ({
      mail: { wants: mailChanged, run: onMail, foldMs: HOME_CHANGE_FOLD_MS },
      agenda: {
        wants: (report) => report.types.includes(CALENDAR),
        run: onAgenda,
        foldMs: HOME_CHANGE_FOLD_MS,
      },
    }),
    [onMail, onAgenda],
  );
  useLiveChanges(source, handlers, HOME_CHANGE_TYPES);
}
