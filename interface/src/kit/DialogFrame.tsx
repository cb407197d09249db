import type { ReactNode } from "react";
import "./DialogFrame.css";

export interface DialogFrameProps {
  /** The dialog's title, shown in its header and announced as its name. */
  title: string;
  /** Feature class for the box (its size and inner layout). */
  className: string;
  /** Asked when the user clicks beside the box. */
  onClose: () => void;
  /** The header's controls at its end, the close button included. */
  actions: ReactNode;
  children: ReactNode;
}

/** A modal dialog over a dimmed page: the box, its header and its body. */
export function DialogFrame({ title, className, onClose, actions, children }: DialogFrameProps) {
  return (
    <div
      className="kit-dialog-overlay"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div className={`kit-dialog ${className}`} role="dialog" aria-modal="true" aria-label={title}>
        <header className="kit-dialog-header">
          <h2>{title}</h2>
          {actions}
        </header>
        {children}
      </div>
    </div>
  );
}
