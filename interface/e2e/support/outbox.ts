// Reads the codes that the local server "sends" to outside addresses: each message is written
// as an .eml file under <data folder>/outbox/.
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";

function decodeQuotedPrintable(text: string): string {
  return text
    .replace(/=\r?\n/g, "")
    .replace(/=([0-9A-F]{2})/gi, (_, hex: string) => String.fromCharCode(parseInt(hex, 16)));
}

function messageText(raw: string): string {
  let text = decodeQuotedPrintable(raw);
  // Base64 parts: decode every long Base64 block so a code inside one is found as well.
  text += raw
    .split(/\r?\n\r?\n/)
    .filter((block) => /^[A-Za-z0-9+/=\r\n]{16,}$/.test(block.trim()))
    .map((block) => Buffer.from(block.replace(/\s/g, ""), "base64").toString("utf8"))
    .join("\n");
  return text;
}

/** The messages of the outbox addressed to `recipient`, oldest first. */
export function outboxMessages(dataDir: string, recipient: string): string[] {
  const dir = join(dataDir, "outbox");
  if (!existsSync(dir)) return [];
  return readdirSync(dir)
    .filter((name) => name.endsWith(".eml"))
    .map((name) => join(dir, name))
    .sort((a, b) => statSync(a).mtimeMs - statSync(b).mtimeMs || a.localeCompare(b))
    .map((path) => readFileSync(path, "utf8"))
    .filter((raw) => raw.toLowerCase().includes(recipient.toLowerCase()))
    .map(messageText);
}

/** Waits for a six-digit code in a message to `recipient` that was not there before. */
export async function waitForCode(
  dataDir: string,
  recipient: string,
  seen = 0,
  timeoutMs = 10_000,
): Promise<string> {
  const until = Date.now() + timeoutMs;
  while (Date.now() < until) {
    const messages = outboxMessages(dataDir, recipient);
    if (messages.length > seen) {
      const match = /\b(\d{6})\b/.exec(messages[messages.length - 1]);
      if (match) return match[1];
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`no code for ${recipient} in the outbox`);
}
