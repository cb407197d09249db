import { X } from "lucide-react";
import { useEffect, useId, useRef } from "react";
import { useTexts } from "../../i18n/locale-store";
import { IconButton } from "../../kit/IconButton";
import { SHORTCUTS } from "./keyboardShortcuts";
import "./ShortcutsHelp.css";
import "../../kit/DialogFrame.css";

export interface ShortcutsHelpProps {
  onClose: () => void;
}

/** The sheet that lists the mail screen's keyboard shortcuts. Escape or a click beside closes it. */
export function ShortcutsHelp({ onClose }: ShortcutsHelpProps) {
  const texts = useTexts();
  const titleId = useId();
  const dialogRef = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  useEffect(() => {
    close.current = onClose;
  });
  useEffect(() => {
    dialogRef.current?.focus();
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.stopPropagation();
      close.current();
    };
    document.addEventListener("keydown", onKeyDown);
    return () => document.removeEventListener("keydown", onKeyDown);
  }, []);

  return (
    <div className="kit-dialog-overlay" onClick={onClose}>
      <div
        ref={dialogRef}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        className="mail-shortcuts"
        onClick={(event) => event.stopPropagation()}
      >
        <div className="mail-shortcuts__header">
          <h2 id={titleId}>{texts.mailShortcutsTitle}</h2>
          <IconButton
            size="sm"
            icon={X}
            label={texts.mailShortcutsClose}
            aria-pressed={undefined}
            onClick={onClose}
          />
        </div>
        <dl className="mail-shortcuts__list">
          {SHORTCUTS.map((shortcut) => (
            <div key={shortcut.action} className="mail-shortcuts__row">
              <dt>
                {shortcut.keys.map((key, index) => (
                  <span key={key}>
                    {index > 0 && (
                      <span className="mail-shortcuts__or"> {texts.mailShortcutOr} </span>
                    )}
                    {shortcut.shift && (
                      <>
                        <kbd>{texts.mailShortcutShift}</kbd>+
                      </>
                    )}
                    <kbd>{shortcut.shift ? key.toLowerCase() : key}</kbd>
                  </span>
                ))}
              </dt>
              <dd>{texts[shortcut.text] as string}</dd>
            </div>
          ))}
        </dl>
      </div>
    </div>
  );
}
