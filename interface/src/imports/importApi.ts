// Mail import from another IMAP account: the one request that runs it, and the status and cancel
// endpoints that let the dialog follow and stop it.
import type { JmapEngine } from "../api/core";
import { JmapError } from "../api/jmapError";

export interface ImapRequest {
  host: string;
  port: number;
  username: string;
  password: string;
}

export interface ImportResult {
  imported: number;
  skipped: number;
}

export interface ImportStatus {
  state: "none" | "running" | "done" | "failed" | "cancelled";
  done: number;
  total: number;
}

async function detailOf(res: Response): Promise<string | undefined> {
  try {
    const body = (await res.json()) as { detail?: unknown };
    return typeof body.detail === "string" ? body.detail : undefined;
  } catch {
    return undefined;
  }
}

/** Runs the import and waits for its end; a refusal fails with the server's own words. */
export async function importImap(engine: JmapEngine, request: ImapRequest): Promise<ImportResult> {
  const res = await engine.fetchPath("/import/imap", {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify(request),
  });
  if (!res.ok) throw new JmapError((await detailOf(res)) ?? `import ${res.status}`);
  const body = (await res.json()) as Partial<ImportResult>;
  return { imported: Number(body.imported ?? 0), skipped: Number(body.skipped ?? 0) };
}

export async function importStatus(engine: JmapEngine): Promise<ImportStatus> {
  const res = await engine.sendJson("GET", "/import/imap/status", undefined, "import status");
  const body = (await res.json()) as Partial<ImportStatus>;
  return {
    state: body.state ?? "none",
    done: Number(body.done ?? 0),
    total: Number(body.total ?? 0),
  };
}

export async function cancelImport(engine: JmapEngine): Promise<void> {
  await engine.sendJson("POST", "/import/imap/cancel", {}, "import cancel");
}
