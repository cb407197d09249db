// The AI summary and reply suggestions of the open conversation. Asked again whenever the AI flag
// or the newest message changes: a summary only for a conversation text of at least 600
// characters, suggestions only when the newest message is not the user's own. Failures are
// silent (nothing is shown), nothing waits on them, and an answer that arrives after the user
// moved on is dropped (the request is cancelled).
import { useEffect, useState } from "react";
import type { FullEmail } from "../../api/messages";
import { threadPlainText } from "./plainText";

export interface ThreadAiClient {
  aiEnabled(): Promise<boolean>;
  summarizeThread(text: string): Promise<string>;
  smartReplies(text: string): Promise<string[]>;
}

export type SummaryState = { kind: "off" } | { kind: "loading" } | { kind: "ready"; text: string };

export interface ThreadAi {
  summary: SummaryState;
  /** Empty while off or waiting. */
  suggestions: string[];
}

export const SUMMARY_MIN_CHARS = 600;

/** Whether the newest message is from the user (`me` lower-cased). */
export function fromMe(message: FullEmail, me: string | null): boolean {
  return me !== null && (message.from ?? []).some((a) => a.email.toLowerCase() === me);
}

export function useThreadAi(
  client: ThreadAiClient,
  messages: readonly FullEmail[] | null,
  me: string | null,
): ThreadAi {
  const [enabled, setEnabled] = useState(false);
  const [summary, setSummary] = useState<SummaryState>({ kind: "off" });
  const [suggestions, setSuggestions] = useState<string[]>([]);

  useEffect(() => {
    let live = true;
    // A client that cannot tell (or fails to) offers no AI.
    Promise.resolve()
      .then(() => client.aiEnabled())
      .then(
        (yes) => live && setEnabled(yes),
        () => undefined,
      );
    return () => {
      live = false;
    };
  }, [client]);

  const latest = messages && messages.length > 0 ? messages[messages.length - 1] : null;
  const latestId = latest?.id ?? null;

  useEffect(() => {
    let live = true;
    setSummary({ kind: "off" });
    setSuggestions([]);
    if (!enabled || !messages || !latest) return;
    const text = threadPlainText(messages);
    if (text.length >= SUMMARY_MIN_CHARS) {
      setSummary({ kind: "loading" });
      client.summarizeThread(text).then(
        (answer) => {
          if (!live) return;
          const trimmed = answer.trim();
          setSummary(trimmed === "" ? { kind: "off" } : { kind: "ready", text: trimmed });
        },
        () => live && setSummary({ kind: "off" }),
      );
    }
    if (!fromMe(latest, me) && text.trim() !== "") {
      client.smartReplies(text).then(
        (answer) => {
          if (live) setSuggestions(answer.map((s) => s.trim()).filter((s) => s !== ""));
        },
        () => undefined,
      );
    }
    return () => {
      live = false;
    };
    // The conversation is asked about again when its newest message changes, not on every render.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [client, enabled, latestId, me]);

  return { summary, suggestions };
}
