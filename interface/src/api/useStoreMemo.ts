// A value derived from the record store, kept while neither the store nor the inputs change.
import { useRef } from "react";
import type { RecordStore } from "./recordStore";
import { useStoreVersion } from "./WorkspaceProvider";

/**
 * `derive` over the store's current content: computed again when the store changes or one of
 * `inputs` does (compared with `Object.is`), else the value of the last computation, so that it
 * can stand in the dependencies of effects and memos.
 */
export function useStoreMemo<T>(
  store: RecordStore,
  derive: () => T,
  inputs: readonly unknown[],
): T {
  const version = useStoreVersion(store);
  const last = useRef<{ version: number; inputs: readonly unknown[]; value: T } | null>(null);
  const kept = last.current;
  if (
    kept !== null &&
    kept.version === version &&
    kept.inputs.length === inputs.length &&
    kept.inputs.every((input, i) => Object.is(input, inputs[i]))
  )
    return kept.value;
  const value = derive();
  last.current = { version, inputs, value };
  return value;
}
