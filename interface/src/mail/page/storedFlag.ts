// An on/off choice of the mail screen kept in the browser's storage over visits.
import { useCallback, useState } from "react";

function readFlag(key: string): boolean {
  try {
    return localStorage.getItem(key) === "1";
  } catch {
    return false;
  }
}

function writeFlag(key: string, on: boolean): void {
  try {
    localStorage.setItem(key, on ? "1" : "0");
  } catch {
    // The choice holds for this visit.
  }
}

/** The stored choice and its toggle. */
export function useStoredFlag(key: string): [boolean, () => void] {
  const [on, setOn] = useState(() => readFlag(key));
  const toggle = useCallback(
    () =>
      setOn((old) => {
        writeFlag(key, !old);
        return !old;
      }),
    [key],
  );
  return [on, toggle];
}
