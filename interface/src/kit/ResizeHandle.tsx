import { useEffect, useRef, useState, type KeyboardEvent, type PointerEvent } from "react";
import "./ResizeHandle.css";

export interface ResizeHandleProps {
  /** Called with the horizontal movement in px since the last call. */
  onResize: (delta: number) => void;
  /** Called when a drag or a key step ends. */
  onCommit?: () => void;
  /** Called on double click. */
  onReset?: () => void;
  /** Accessible name. */
  label: string;
  className?: string;
}

const KEY_STEP = 16;

/** A focusable vertical separator that resizes the column beside it. */
export function ResizeHandle({ onResize, onCommit, onReset, label, className }: ResizeHandleProps) {
  const lastX = useRef<number | null>(null);
  const [dragging, setDragging] = useState(false);
  const saved = useRef<{ userSelect: string; cursor: string } | null>(null);

  // A handle removed in the middle of a drag gives the page its selection and cursor back.
  useEffect(
    () => () => {
      if (!saved.current) return;
      document.body.style.userSelect = saved.current.userSelect;
      document.body.style.cursor = saved.current.cursor;
      saved.current = null;
    },
    [],
  );

  const endDrag = (event: PointerEvent<HTMLDivElement>) => {
    if (lastX.current === null) return;
    lastX.current = null;
    setDragging(false);
    const body = document.body.style;
    if (saved.current) {
      body.userSelect = saved.current.userSelect;
      body.cursor = saved.current.cursor;
      saved.current = null;
    }
    if (event.currentTarget.hasPointerCapture?.(event.pointerId)) {
      event.currentTarget.releasePointerCapture(event.pointerId);
    }
    onCommit?.();
  };

  return (
    <div
      role="separator"
      aria-orientation="vertical"
      aria-label={label}
      title={label}
      tabIndex={0}
      className={[
        "kit-resize-handle",
        dragging ? "kit-resize-handle--dragging" : "",
        className ?? "",
      ]
        .filter(Boolean)
        .join(" ")}
      onPointerDown={(event) => {
        event.currentTarget.setPointerCapture?.(event.pointerId);
        lastX.current = event.clientX;
        setDragging(true);
        const body = document.body.style;
        saved.current ??= { userSelect: body.userSelect, cursor: body.cursor };
        body.userSelect = "none";
        body.cursor = "col-resize";
      }}
      onPointerMove={(event) => {
        if (lastX.current === null) return;
        const delta = event.clientX - lastX.current;
        if (delta === 0) return;
        lastX.current = event.clientX;
        onResize(delta);
      }}
      onPointerUp={endDrag}
      onPointerCancel={endDrag}
      onDoubleClick={() => onReset?.()}
      onKeyDown={(event: KeyboardEvent<HTMLDivElement>) => {
        const step =
          event.key === "ArrowLeft" ? -KEY_STEP : event.key === "ArrowRight" ? KEY_STEP : 0;
        if (step === 0) return;
        event.preventDefault();
        onResize(step);
        onCommit?.();
      }}
    />
  );
}
