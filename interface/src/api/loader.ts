// Loader state: how screens hold a list that loads asynchronously.
import { useCallback, useEffect, useRef, useState } from "react";

export type LoaderStatus = "loading" | "ready" | "error";

export interface LoaderState<T> {
  status: LoaderStatus;
  data: T | undefined;
  error: string | undefined;
  reload: () => void;
}

/**
 * Runs `load` on mount, whenever one of `deps` changes and on every `reload`. Only the newest
 * load may set the state: an older one that finishes later, or one that finishes after the
 * owner unmounted, is dropped.
 */
export function useLoader<T>(load: () => Promise<T>, deps: readonly unknown[]): LoaderState<T> {
  const [state, setState] = useState<Omit<LoaderState<T>, "reload">>({
    status: "loading",
    data: undefined,
    error: undefined,
  });
  // Counts loads; a load applies its result only while it is still the newest.
  const [loads] = useState(() => ({ generation: 0 }));
  const loadRef = useRef(load);
  useEffect(() => {
    loadRef.current = load;
  });

  const run = useCallback(() => {
    const mine = ++loads.generation;
    setState({ status: "loading", data: undefined, error: undefined });
    loadRef.current().then(
      (data) => {
        if (loads.generation === mine) setState({ status: "ready", data, error: undefined });
      },
      (failure: unknown) => {
        if (loads.generation !== mine) return;
        const message = failure instanceof Error && failure.message ? failure.message : "error";
        setState({ status: "error", data: undefined, error: message });
      },
    );
  }, [loads]);

  useEffect(() => {
    run();
    return () => {
      loads.generation++;
    };
    // The caller's dependency list decides when to load again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, deps);

  return { ...state, reload: run };
}
