import { useEffect, useRef, type FormEvent, type KeyboardEvent, type ReactNode } from "react";
import { createPortal } from "react-dom";
import "./DialogFrame.css";

export interface DialogProps {
  /** The dialog's accessible name. */
  label: string;
  /** Feature class for the box (its size and inner layout). */
  className: string;
  /** Asked when the user clicks beside the box or presses Escape inside it. */
  onClose: () => void;
  /** Makes the box's content a form, submitted by its submit buttons. */
  onSubmit?: (event: FormEvent<HTMLFormElement>) => void;
  children: ReactNode;
}

/**
 * A modal dialog over a dimmed page. It is drawn at the document's root, outside whatever
 * opened it, so it takes none of its opener's colours or landmarks. Focus moves into the box
 * when it opens and back to where it was when it closes.
 */
export function Dialog({ label, className, onClose, onSubmit, children }: DialogProps) {
  const boxRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const before = document.activeElement;
    const box = boxRef.current;
    if (box && !box.contains(document.activeElement)) box.focus({ preventScroll: true });
    return () => {
      if (before instanceof HTMLElement && before.isConnected)
        before.focus({ preventScroll: true });
    };
  }, []);
  const boxProps = {
    className: `kit-dialog ${className}`,
    role: "dialog",
    "aria-modal": true,
    "aria-label": label,
    tabIndex: -1,
    onKeyDown: (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.defaultPrevented) return;
      event.preventDefault();
      event.stopPropagation();
      onClose();
    },
  } as const;
  return createPortal(
    <div
      className="kit-dialog-overlay"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div ref={boxRef} {...boxProps}>
        {onSubmit ? (
          <form className="kit-dialog-form" onSubmit={onSubmit}>
            {children}
          </form>
        ) : (
          children
        )}
      </div>
    </div>,
    document.body,
  );
}
