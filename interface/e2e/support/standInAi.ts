// A stand-in AI provider for the browser flows, on a free loopback port: it speaks the
// OpenAI-compatible chat-completions API (/v1/models, /v1/chat/completions), answers a summary,
// three reply suggestions or a rewritten draft depending on the instructions it gets, and
// records what it received.
import { createServer, type IncomingMessage, type Server } from "node:http";
import type { AddressInfo } from "node:net";

export interface StandInAi {
  origin: string;
  /** The bodies of the completions asked for, oldest first. */
  received: { path: string; body: Record<string, unknown> }[];
  stop(): Promise<void>;
}

export const STAND_IN_SUMMARY = "Stand-in summary: the launch review moves to Thursday.";
export const STAND_IN_REPLIES = ["Thursday works for me.", "Could we do Friday?", "Thanks, noted."];
export const improvedText = (draft: string) => `Improved: ${draft.trim()}`;

function bodyOf(req: IncomingMessage): Promise<string> {
  return new Promise((resolve, reject) => {
    let text = "";
    req.setEncoding("utf8");
    req.on("data", (chunk: string) => (text += chunk));
    req.on("end", () => resolve(text));
    req.on("error", reject);
  });
}

export async function startStandInAi(): Promise<StandInAi> {
  const received: StandInAi["received"] = [];
  const server: Server = createServer((req, res) => {
    void bodyOf(req).then((text) => {
      const json = (status: number, value: unknown) => {
        res.writeHead(status, { "content-type": "application/json" });
        res.end(JSON.stringify(value));
      };
      if (req.url?.endsWith("/models")) {
        json(200, { data: [{ id: "stand-in-1" }, { id: "stand-in-2" }, { id: "stand-in-3" }] });
        return;
      }
      if (!req.url?.endsWith("/chat/completions")) {
        json(404, { error: "not here" });
        return;
      }
      const body = JSON.parse(text) as { messages: { content: string }[] };
      received.push({ path: req.url, body });
      const instructions = body.messages[0].content;
      const input = body.messages[1].content;
      const answer = /summarise/i.test(instructions)
        ? STAND_IN_SUMMARY
        : /suggest/i.test(instructions)
          ? JSON.stringify(STAND_IN_REPLIES)
          : improvedText(input);
      json(200, { choices: [{ index: 0, message: { role: "assistant", content: answer } }] });
    });
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    received,
    stop: () => new Promise((resolve) => server.close(() => resolve())),
  };
}
