// The live-data follower every screen with live data shares (mail, agenda, home): it keeps the
// server's change stream open while the screen is shown and hands each report to the screen's
// handlers, folding a burst of reports into one call per handler.
import { useEffect, useLayoutEffect, useRef } from "react";
import { followChanges, type ChangeCallback } from "./changeStream";

/** A change stream to follow: the workspace client in the product. */
export interface ChangeSource {
  subscribeChanges(onChange: ChangeCallback, signal?: AbortSignal, types?: string[]): Promise<void>;
}

/** One report of the change stream. */
export interface ChangeReport {
  accounts: readonly string[];
  /** Whether the accounts shared with the user changed. */
  delegation: boolean;
  types: readonly string[];
}

/** What a screen does on the reports it cares for. */
export interface ChangeHandler {
  /** Whether the report concerns this handler. */
  wants(report: ChangeReport): boolean;
  /** Runs once the wanted reports have stopped for `foldMs`; at once when it is 0. */
  run(): void;
  foldMs: number;
}

/** A report changes a list this long after the last one of a burst. */
export const CHANGE_FOLD_MS = 400;

/**
 * Hands reports to the handlers of the moment (read through `handlers` on each report and at each
 * run, so that a handler always sees the screen's latest state), one fold timer per handler key.
 */
export class ChangeFolder {
  readonly #handlers: () => Readonly<Record<string, ChangeHandler>>;
  readonly #timers = new Map<string, ReturnType<typeof setTimeout>>();

  constructor(handlers: () => Readonly<Record<string, ChangeHandler>>) {
    this.#handlers = handlers;
  }

  report(report: ChangeReport): void {
    for (const [key, handler] of Object.entries(this.#handlers())) {
      if (!handler.wants(report)) continue;
      clearTimeout(this.#timers.get(key));
      if (handler.foldMs <= 0) {
        handler.run();
        continue;
      }
      this.#timers.set(
        key,
        setTimeout(() => {
          this.#timers.delete(key);
          this.#handlers()[key]?.run();
        }, handler.foldMs),
      );
    }
  }

  /** Drops the runs still waiting. */
  stop(): void {
    for (const timer of this.#timers.values()) clearTimeout(timer);
    this.#timers.clear();
  }
}

/**
 * Follows the change stream of `source` while the component is mounted (and reopens it when it
 * ends), giving each report to `handlers`. `types` are the data types to hear of; the server's
 * default (mail) when not given. Without a source nothing is followed.
 */
export function useLiveChanges(
  source: ChangeSource | null | undefined,
  handlers: Readonly<Record<string, ChangeHandler>>,
  types?: readonly string[],
): void {
  const latest = useRef(handlers);
  useLayoutEffect(() => {
    latest.current = handlers;
  });
  const typeList = types?.join(",");
  useEffect(() => {
    if (!source) return;
    const stop = new AbortController();
    const folder = new ChangeFolder(() => (stop.signal.aborted ? {} : latest.current));
    const onChange: ChangeCallback = (accounts, delegation, named) =>
      folder.report({ accounts, delegation, types: named ?? [] });
    const asked = typeList === undefined ? undefined : typeList.split(",");
    followChanges(() => source.subscribeChanges(onChange, stop.signal, asked), stop.signal);
    return () => {
      stop.abort();
      folder.stop();
    };
  }, [source, typeList]);
}
