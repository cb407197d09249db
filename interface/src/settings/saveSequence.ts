// Settings are saved by several calls, one after the other; the first failure stops the rest.

export interface SaveStep {
  /** What the step stores, as shown to the user when a later step fails. */
  label: string;
  run: () => Promise<void>;
}

export interface SaveOutcome {
  ok: boolean;
  /** Labels of the steps that were stored before a failure (all of them on success). */
  saved: string[];
}

export async function runInOrder(steps: SaveStep[]): Promise<SaveOutcome> {
  const saved: string[] = [];
  for (const step of steps) {
    try {
      await step.run();
    } catch {
      return { ok: false, saved };
    }
    saved.push(step.label);
  }
  return { ok: true, saved };
}
