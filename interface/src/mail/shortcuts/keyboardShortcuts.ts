// The mail screen's keyboard shortcuts: which key does what, and which key presses count.
import type { Texts } from "../../i18n/en";

export type ShortcutAction =
  | "next"
  | "previous"
  | "open"
  | "back"
  | "archive"
  | "delete"
  | "star"
  | "select"
  | "markRead"
  | "markUnread"
  | "search"
  | "undo"
  | "help";

export interface Shortcut {
  action: ShortcutAction;
  /** The keys, as `KeyboardEvent.key` values; any one of them works. */
  keys: readonly string[];
  /** The key needs Shift held (a letter typed in upper case). */
  shift?: boolean;
  /** The dictionary key of the description. */
  text: keyof Texts;
}

/** The shortcuts in the order that the help sheet lists them. */
export const SHORTCUTS: readonly Shortcut[] = [
  { action: "next", keys: ["j"], text: "mailShortcutNext" },
  { action: "previous", keys: ["k"], text: "mailShortcutPrevious" },
  { action: "open", keys: ["o", "Enter"], text: "mailShortcutOpen" },
  { action: "back", keys: ["u"], text: "mailShortcutBack" },
  { action: "archive", keys: ["e"], text: "archive" },
  { action: "delete", keys: ["#"], text: "delete" },
  { action: "star", keys: ["s"], text: "mailShortcutStar" },
  { action: "select", keys: ["x"], text: "mailShortcutSelect" },
  { action: "markRead", keys: ["I"], shift: true, text: "markRead" },
  { action: "markUnread", keys: ["U"], shift: true, text: "markUnread" },
  { action: "search", keys: ["/"], text: "mailShortcutSearch" },
  { action: "undo", keys: ["z"], text: "mailShortcutUndo" },
  { action: "help", keys: ["?"], text: "mailShortcutHelp" },
];

/** The parts of a key press that decide the shortcut. */
export interface KeyPress {
  key: string;
  shiftKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  metaKey: boolean;
  target: EventTarget | null;
  getModifierState?: (key: string) => boolean;
}

const TEXT_FIELDS = new Set(["INPUT", "TEXTAREA", "SELECT"]);
/** Elements that Enter already activates. */
const INTERACTIVE =
  'button, a[href], summary, [role="button"], [role="menuitem"], [role="checkbox"], [role="option"], [role="tab"]';

function isTyping(target: Element): boolean {
  if (TEXT_FIELDS.has(target.tagName)) return true;
  if ((target as HTMLElement).isContentEditable) return true;
  // jsdom and detached nodes do not compute isContentEditable; the attribute still tells.
  const editable = target.closest("[contenteditable]");
  return editable !== null && editable.getAttribute("contenteditable") !== "false";
}

/** Places inside the list and the reading pane that keep their keys: menus, dialogs, pickers. */
const OWN_KEYS = '[role="menu"], [role="dialog"], [role="alertdialog"], [role="listbox"]';
const OPEN_WINDOWS = '[role="dialog"]:not([hidden]), [role="alertdialog"]:not([hidden])';

/**
 * Whether a key press is meant for the mail screen's shortcuts: it was made in one of the
 * regions that own them (the message list and the reading pane), outside any menu or dialog
 * there, or with nothing focused while no window or dialog is open. Anywhere else (the compose window, a dialog, the
 * folder pane, a menu) the keys belong to what has the focus.
 */
export function inShortcutRegion(
  target: EventTarget | null,
  regions: readonly (Element | null)[],
): boolean {
  if (!(target instanceof Element)) return false;
  const document = target.ownerDocument;
  // No focus: the shortcuts act unless a window or dialog is open, whose keys they would take.
  if (target === document.body || target === document.documentElement)
    return document.querySelector(OPEN_WINDOWS) === null;
  if (!regions.some((region) => region !== null && region.contains(target))) return false;
  return target.closest(OWN_KEYS) === null;
}

/**
 * The action of a key press on the mail screen, or null. Presses made while typing (in a
 * field, a text area or editable content) never count, nor do presses with Ctrl, Alt or the
 * command key, which belong to the browser and the system (AltGr, which types "#" on some
 * keyboards, is allowed). Enter counts only where it would not press a focused control.
 */
export function shortcutAction(press: KeyPress): ShortcutAction | null {
  const target = press.target instanceof Element ? press.target : null;
  if (target && isTyping(target)) return null;
  const altGraph = press.getModifierState?.("AltGraph") === true;
  if (press.metaKey || ((press.ctrlKey || press.altKey) && !altGraph)) return null;
  if (press.key === "Enter" && target?.closest(INTERACTIVE)) return null;
  for (const shortcut of SHORTCUTS) {
    if (!shortcut.keys.includes(press.key)) continue;
    if (shortcut.shift && !press.shiftKey) return null;
    return shortcut.action;
  }
  return null;
}
