import { useCallback, useRef, useState } from "react";

export interface StoredWidth {
  width: number;
  /** Moves the width by `delta` px within the bounds; stores nothing. */
  applyDelta: (delta: number) => void;
  /** Stores the current width. */
  commit: () => void;
  /** Goes back to the default width and stores it. */
  reset: () => void;
}

function clamp(value: number, min: number, max: number): number {
  if (value < min) return min;
  if (value > max) return max;
  return value;
}

function readStored(key: string): number | null {
  try {
    const text = localStorage.getItem(key);
    if (text === null) return null;
    const parsed = parseInt(text, 10);
    return Number.isFinite(parsed) ? parsed : null;
  } catch {
    return null;
  }
}

function store(key: string, width: number): void {
  try {
    localStorage.setItem(key, String(width));
  } catch {
    // The width still applies for this run.
  }
}

/**
 * A pane width kept in the persistent store under `key` (for example "kiv.mail.listWidth"),
 * always within [min, max].
 */
export function useStoredWidth(
  key: string,
  defaultWidth: number,
  min: number,
  max: number,
): StoredWidth {
  const [width, setWidth] = useState(() => clamp(readStored(key) ?? defaultWidth, min, max));
  // The latest width, so that a commit right after a delta stores the moved width.
  const current = useRef(width);

  const update = useCallback((next: number) => {
    current.current = next;
    setWidth(next);
  }, []);

  const applyDelta = useCallback(
    (delta: number) => update(clamp(current.current + delta, min, max)),
    [update, min, max],
  );
  const commit = useCallback(() => store(key, current.current), [key]);
  const reset = useCallback(() => {
    const next = clamp(defaultWidth, min, max);
    update(next);
    store(key, next);
  }, [update, key, defaultWidth, min, max]);

  return { width, applyDelta, commit, reset };
}
