import { useSyncExternalStore } from "react";
import { NARROW_MAX_WIDTH } from "./tokens";

const QUERY = `(max-width: ${NARROW_MAX_WIDTH}px)`;

function mediaQuery(): MediaQueryList | null {
  return typeof window !== "undefined" && typeof window.matchMedia === "function"
    ? window.matchMedia(QUERY)
    : null;
}

/** True while the window is at most 768 px wide. */
export function isNarrow(): boolean {
  const query = mediaQuery();
  if (query) return query.matches;
  return typeof window !== "undefined" && window.innerWidth <= NARROW_MAX_WIDTH;
}

function subscribe(onChange: () => void): () => void {
  const query = mediaQuery();
  if (query) {
    query.addEventListener("change", onChange);
    return () => query.removeEventListener("change", onChange);
  }
  window.addEventListener("resize", onChange);
  return () => window.removeEventListener("resize", onChange);
}

/** `isNarrow()`, re-rendering the component when the window crosses the limit. */
export function useIsNarrow(): boolean {
  return useSyncExternalStore(subscribe, isNarrow, () => false);
}
