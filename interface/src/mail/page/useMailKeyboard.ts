// The mail screen's keyboard shortcuts, heard on the document while the screen is shown and taken
// only where they belong: in the list, in the reading pane, or with no focus at all.
import { useEffect, useLayoutEffect, useRef, type RefObject } from "react";
import * as actions from "../actions/mailActions";
import type { MessageRows } from "../list/MessageList";
import type { ThreadGroup } from "../list/threadGroups";
import { inShortcutRegion, shortcutAction } from "../shortcuts/keyboardShortcuts";

export interface MailKeyboard {
  /** The regions that take shortcuts: the list and the reading pane. */
  regions: readonly RefObject<HTMLElement | null>[];
  rows: MessageRows;
  /** The conversation open, the one most shortcuts act on. */
  openThreadId: string | null;
  onSelectGroup: (group: ThreadGroup) => void;
  act: (run: (c: actions.ActionContext) => unknown) => void;
  closeThread: () => void;
  undoLast: () => void;
  openHelp: () => void;
}

export function useMailKeyboard(keyboard: MailKeyboard): void {
  const latest = useRef(keyboard);
  useLayoutEffect(() => {
    latest.current = keyboard;
  });
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const current = latest.current;
      const regions = current.regions.map((region) => region.current);
      if (!inShortcutRegion(event.target, regions)) return;
      const action = shortcutAction(event);
      if (action === null) return;
      const { act: run } = current;
      const groups = current.rows.groups.filter((g): g is ThreadGroup => g !== undefined);
      const index = groups.findIndex((g) => g.threadId === current.openThreadId);
      const group = index >= 0 ? groups[index] : undefined;
      const step = (delta: number) => {
        const next =
          groups[Math.max(0, Math.min(groups.length - 1, index < 0 ? 0 : index + delta))];
        if (next) current.onSelectGroup(next);
      };
      switch (action) {
        case "next":
          step(1);
          break;
        case "previous":
          step(-1);
          break;
        case "open":
          if (!group && groups[0]) current.onSelectGroup(groups[0]);
          break;
        case "back":
          current.closeThread();
          break;
        case "archive":
          if (group) run((c) => actions.archive(c, group.memberIds));
          break;
        case "delete":
          if (group) run((c) => actions.remove(c, group.memberIds));
          break;
        case "star":
          if (group)
            run((c) =>
              group.hasFlagged
                ? actions.toggleFlag(c, group.flaggedIds, false)
                : actions.toggleFlag(c, [group.latest.id], true),
            );
          break;
        case "markRead":
          if (group) run((c) => actions.markRead(c, group.memberIds, true));
          break;
        case "markUnread":
          if (group) run((c) => actions.markRead(c, group.memberIds, false));
          break;
        case "search":
          document.querySelector<HTMLInputElement>(".mail-page input[type='search']")?.focus();
          break;
        case "help":
          current.openHelp();
          break;
        case "undo":
          current.undoLast();
          break;
        case "select":
          document.querySelector<HTMLElement>(".mail-row--current [role='checkbox']")?.click();
          break;
      }
      event.preventDefault();
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, []);
}
