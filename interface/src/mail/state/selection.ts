// What the mail screen shows, kept in the session so that a rebuilt screen finds it again.
import { useCallback, useState } from "react";

export interface Selection {
  /** The shared account chosen, or null for the user's own. */
  account: string | null;
  mailbox: string | null;
  category: string | null;
  flagged: boolean;
  thread: string | null;
}

export const NO_SELECTION: Selection = {
  account: null,
  mailbox: null,
  category: null,
  flagged: false,
  thread: null,
};

const KEY = "mail.selection";

export function useSelection(views: Map<string, unknown>) {
  const [selection, setSelectionState] = useState<Selection>(
    () => (views.get(KEY) as Selection | undefined) ?? NO_SELECTION,
  );
  const setSelection = useCallback(
    (change: (old: Selection) => Selection) =>
      setSelectionState((old) => {
        const next = change(old);
        views.set(KEY, next);
        return next;
      }),
    [views],
  );
  return { selection, setSelection };
}
