// The AI features for users: rewriting a draft, summarising a thread and suggesting replies, each
// one POST of the text with one member read back. Offered only while the session says
// "kiv:aiEnabled" (JmapEngine.aiEnabled).
import type { JmapEngine } from "./core";
import { JmapError } from "./jmapError";

async function ask(
  engine: JmapEngine,
  path: string,
  text: string,
  failureWord: string,
): Promise<Record<string, unknown>> {
  const res = await engine.sendJson("POST", path, { text }, failureWord);
  let parsed: unknown;
  try {
    parsed = await res.json();
  } catch {
    throw new JmapError("invalid response");
  }
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) {
    throw new JmapError("invalid response");
  }
  return parsed as Record<string, unknown>;
}

const textOf = (value: unknown): string => (typeof value === "string" ? value : "");

export async function improveDraft(engine: JmapEngine, text: string): Promise<string> {
  return textOf((await ask(engine, "/ai/improve", text, "improve")).text);
}

export async function summarizeThread(engine: JmapEngine, text: string): Promise<string> {
  return textOf((await ask(engine, "/ai/summarize", text, "summarize")).summary);
}

export async function smartReplies(engine: JmapEngine, text: string): Promise<string[]> {
  const replies = (await ask(engine, "/ai/replies", text, "replies")).replies;
  return Array.isArray(replies) ? replies.filter((r): r is string => typeof r === "string") : [];
}
