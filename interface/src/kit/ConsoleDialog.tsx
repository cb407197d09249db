// The dialog pattern of the administration console: a dimmed backdrop, a box up to 480 px wide
// with a head (icon, title, close button), a body of labelled fields with the error under them,
// and a footer whose buttons keep one order: danger or test button, gap, Cancel, primary.
import { X } from "lucide-react";
import { useEffect, type ReactNode } from "react";
import { useTexts } from "../i18n/locale-store";
import { Button } from "./Button";
import { FailureNote } from "./FailureNote";
import type { Icon } from "./Icon";
import { IconButton } from "./IconButton";
import "./DialogFrame.css";
import "./Form.css";
import "./ConsoleDialog.css";

export interface ConsoleDialogProps {
  /** Shown in the head; also the dialog's accessible name. */
  title: string;
  icon?: Icon;
  onClose: () => void;
  /** A failure to show at the end of the body, with the server's explanation if any. */
  error?: { text: string; detail?: string } | null;
  /** The danger (or test) button at the left of the footer. */
  start?: ReactNode;
  /** With a handler, a text button "Cancel" before the primary button. */
  onCancel?: () => void;
  primary: ReactNode;
  children: ReactNode;
}

export function ConsoleDialog({
  title,
  icon: HeadIcon,
  onClose,
  error,
  start,
  onCancel,
  primary,
  children,
}: ConsoleDialogProps) {
  const t = useTexts();
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") onClose();
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [onClose]);
  return (
    <div
      className="kit-dialog-overlay"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div
        className="kit-dialog kit-console-dialog"
        role="dialog"
        aria-modal="true"
        aria-label={title}
      >
        <header className="kit-dialog-header kit-console-dialog-head">
          {HeadIcon && (
            <span className="kit-console-dialog-icon">
              <HeadIcon size={18} aria-hidden />
            </span>
          )}
          <h2 title={title}>{title}</h2>
          <IconButton label={t.adminDialogClose} icon={X} size="sm" onClick={onClose} />
        </header>
        <div className="kit-console-dialog-body kit-form">
          {children}
          {error && <FailureNote text={error.text} detail={error.detail} />}
        </div>
        <footer className="kit-console-dialog-footer">
          {start}
          <span className="kit-form-actions-gap" />
          {onCancel && (
            <Button variant="ghost" onClick={onCancel}>
              {t.adminCancel}
            </Button>
          )}
          {primary}
        </footer>
      </div>
    </div>
  );
}
