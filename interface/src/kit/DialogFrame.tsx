import type { ReactNode } from "react";
import { Dialog } from "./Dialog";
import "./DialogFrame.css";

export interface DialogFrameProps {
  /** The dialog's title, shown in its header and announced as its name. */
  title: string;
  /** Feature class for the box (its size and inner layout). */
  className: string;
  /** Asked when the user clicks beside the box or presses Escape. */
  onClose: () => void;
  /** The header's controls at its end, the close button included. */
  actions: ReactNode;
  children: ReactNode;
}

/** A modal dialog with a titled header: the box, its header and its body. */
export function DialogFrame({ title, className, onClose, actions, children }: DialogFrameProps) {
  return (
    <Dialog label={title} className={className} onClose={onClose}>
      <header className="kit-dialog-header">
        <h2>{title}</h2>
        {actions}
      </header>
      {children}
    </Dialog>
  );
}
