// The mail screen's toast: one line at a time, some with an Undo, each up for a while.
import { useCallback, useRef, useState } from "react";

export const TOAST_MS = 3500;
/** A toast that offers Undo stays up longer, time enough to reach the button. */
export const UNDO_TOAST_MS = 8000;

export function useToast() {
  const [text, setText] = useState<string | null>(null);
  const [undo, setUndo] = useState<(() => void) | null>(null);
  const serial = useRef(0);

  const toast = useCallback((line: string, takeBack?: () => void) => {
    const mine = ++serial.current;
    setText(line);
    setUndo(() => takeBack ?? null);
    setTimeout(
      () => {
        if (serial.current !== mine) return;
        setText(null);
        setUndo(null);
      },
      takeBack ? UNDO_TOAST_MS : TOAST_MS,
    );
  }, []);

  /** Takes back the change the toast offers to undo, once. */
  const undoLast = useCallback(() => {
    if (!undo) return;
    ++serial.current;
    setText(null);
    setUndo(null);
    undo();
  }, [undo]);

  return { text, canUndo: undo !== null, toast, undoLast };
}
