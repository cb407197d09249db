// The undo window under a fake clock: one waiting message, submitted at most once.
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { QueuedSend } from "./composeContext";
import { SendQueue, UNDO_WINDOW_MS } from "./sendQueue";

const q = (emailId: string): QueuedSend => ({
  emailId,
  fromEmail: "a@x.test",
  rcpts: ["b@x.test"],
});

function harness(submit: (q: QueuedSend) => Promise<void> = async () => undefined) {
  const log: string[] = [];
  const queue = new SendQueue({
    submit: (m) => {
      log.push(`submit ${m.emailId}`);
      return submit(m);
    },
    onPending: (m) => log.push(`pending ${m?.emailId ?? "none"}`),
    onSent: (m) => log.push(`sent ${m.emailId}`),
    onFailed: (m) => log.push(`failed ${m.emailId}`),
    onUndone: (m) => log.push(`undone ${m.emailId}`),
  });
  return { queue, log };
}

describe("the undo window", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  test("sends after five seconds, not before", async () => {
    const { queue, log } = harness();
    queue.queue(q("e1"));
    await vi.advanceTimersByTimeAsync(UNDO_WINDOW_MS - 1);
    expect(log).toEqual(["pending e1"]);
    await vi.advanceTimersByTimeAsync(1);
    expect(log).toEqual(["pending e1", "pending none", "submit e1", "sent e1"]);
  });

  test("undo within the window submits nothing, ever", async () => {
    const { queue, log } = harness();
    queue.queue(q("e1"));
    await vi.advanceTimersByTimeAsync(4000);
    queue.undo();
    await vi.advanceTimersByTimeAsync(60_000);
    await queue.flush();
    expect(log).toEqual(["pending e1", "pending none", "undone e1"]);
  });

  test("a second message sends the first at once and gets its own five seconds", async () => {
    const { queue, log } = harness();
    queue.queue(q("e1"));
    await vi.advanceTimersByTimeAsync(3000);
    queue.queue(q("e2"));
    await vi.advanceTimersByTimeAsync(0);
    expect(log).toContain("sent e1");
    expect(log).not.toContain("submit e2");
    await vi.advanceTimersByTimeAsync(UNDO_WINDOW_MS);
    expect(log.filter((l) => l.startsWith("submit"))).toEqual(["submit e1", "submit e2"]);
  });

  test("flush (leaving, signing out) sends now, waits for the answer, and only once", async () => {
    let answer: () => void = () => undefined;
    const { queue, log } = harness(() => new Promise<void>((resolve) => (answer = resolve)));
    queue.queue(q("e1"));
    const first = queue.flush();
    const second = queue.flush();
    let done = false;
    void Promise.all([first, second]).then(() => (done = true));
    await vi.advanceTimersByTimeAsync(UNDO_WINDOW_MS * 2);
    expect(done).toBe(false);
    answer();
    await Promise.all([first, second]);
    expect(log.filter((l) => l.startsWith("submit"))).toEqual(["submit e1"]);
    expect(log.at(-1)).toBe("sent e1");
  });

  test("a refused submission is reported", async () => {
    const { queue, log } = harness(() => Promise.reject(new Error("no")));
    queue.queue(q("e1"));
    await queue.flush();
    expect(log.at(-1)).toBe("failed e1");
  });
});
