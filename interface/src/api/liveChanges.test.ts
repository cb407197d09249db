// @vitest-environment node
import { afterEach, describe, expect, test, vi } from "vitest";
import { ChangeFolder, type ChangeHandler, type ChangeReport } from "./liveChanges";

const report = (accounts: string[], types: string[] = ["Email"], delegation = false) =>
  ({ accounts, types, delegation }) satisfies ChangeReport;

afterEach(() => vi.useRealTimers());

describe("folding change reports", () => {
  test("a burst of wanted reports runs a handler once, the fold time after the last", () => {
    vi.useFakeTimers();
    const run = vi.fn();
    const folder = new ChangeFolder(() => ({
      mail: { foldMs: 400, wants: (r) => r.accounts.includes("u1"), run },
    }));
    folder.report(report(["u1"]));
    vi.advanceTimersByTime(300);
    folder.report(report(["u1", "u2"]));
    vi.advanceTimersByTime(399);
    expect(run).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(run).toHaveBeenCalledTimes(1);
    folder.report(report(["u2"]));
    vi.advanceTimersByTime(1000);
    expect(run).toHaveBeenCalledTimes(1);
  });

  test("each handler folds on its own timer, and a fold time of 0 runs at once", () => {
    vi.useFakeTimers();
    const calls: string[] = [];
    const handlers: Record<string, ChangeHandler> = {
      grants: { foldMs: 0, wants: (r) => r.delegation, run: () => calls.push("grants") },
      events: {
        foldMs: 400,
        wants: (r) => r.types.includes("CalendarEvent"),
        run: () => calls.push("events"),
      },
      mail: { foldMs: 100, wants: (r) => r.types.includes("Email"), run: () => calls.push("mail") },
    };
    const folder = new ChangeFolder(() => handlers);
    folder.report(report(["u1"], ["Email", "Delegation"], true));
    expect(calls).toEqual(["grants"]);
    vi.advanceTimersByTime(150);
    folder.report(report(["u1"], ["CalendarEvent"]));
    vi.advanceTimersByTime(400);
    expect(calls).toEqual(["grants", "mail", "events"]);
  });

  test("a run calls the handler of its moment, and stopping drops the runs waiting", () => {
    vi.useFakeTimers();
    let current = vi.fn();
    const first = current;
    const folder = new ChangeFolder(() => ({
      mail: { foldMs: 400, wants: () => true, run: current },
    }));
    folder.report(report(["u1"]));
    current = vi.fn();
    vi.advanceTimersByTime(400);
    expect(first).not.toHaveBeenCalled();
    expect(current).toHaveBeenCalledTimes(1);
    folder.report(report(["u1"]));
    folder.stop();
    vi.advanceTimersByTime(1000);
    expect(current).toHaveBeenCalledTimes(1);
  });
});
