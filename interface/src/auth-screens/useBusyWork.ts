import { useState } from "react";

/**
 * One request at a time for a public form: `busy` while it runs, and `error` holding the
 * text for its failure (cleared when the next one starts).
 */
export function useBusyWork() {
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const run = async (work: () => Promise<void>, failureText: (error: unknown) => string) => {
    setBusy(true);
    setError(null);
    try {
      await work();
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setBusy(false);
    }
  };

  return { busy, error, run };
}
