// Starts a real workspace-server process on a free loopback port with a fresh
// data folder, for tests that talk to the server over HTTP.
import { spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

/** One account of the demo seed, as listed in <data folder>/demo-accounts.json. */
export interface DemoAccount {
  email: string;
  password: string;
  name: string;
  role: "admin" | "user";
  recoveryEmail: string;
  /** Base32 TOTP secret, for the account with a second factor. */
  totpSecret?: string;
  /** Single-use recovery codes ("xxxx-xxxx"), for the account with a second factor. */
  recoveryCodes?: string[];
}

export interface RunningServer {
  baseUrl: string;
  dataDir: string;
  /** The demo accounts (empty unless started with the demo seed). */
  demoAccounts(): DemoAccount[];
  /** Everything the server printed so far. */
  output(): string;
  stop(): Promise<void>;
}

export interface ServerStartOptions {
  /** Serve the built interface from this folder. */
  distDir?: string;
  /** Extra command-line flags. */
  args?: string[];
  /** Create the demo tenant and accounts ("--seed demo"). */
  seed?: "demo" | "none";
  /** Access-token lifetime in seconds ("--access-token-ttl"). */
  accessTokenTtl?: number;
}

/** Reads the demo accounts that a server started with the demo seed listed in its data folder. */
export function readDemoAccounts(dataDir: string): DemoAccount[] {
  const path = join(dataDir, "demo-accounts.json");
  if (!existsSync(path)) return [];
  const listing = JSON.parse(readFileSync(path, "utf8")) as { accounts?: DemoAccount[] };
  return listing.accounts ?? [];
}

const buildDir = process.env.CORVANE_BUILD_DIR ?? resolve(__dirname, "../../build");
export const serverBinary = join(buildDir, "server", "workspace-server");
export const distDir = resolve(__dirname, "../dist");

export function freePort(): Promise<number> {
  return new Promise((done, fail) => {
    const probe = createServer();
    probe.once("error", fail);
    probe.listen(0, "127.0.0.1", () => {
      const address = probe.address();
      const port = typeof address === "object" && address ? address.port : 0;
      probe.close(() => done(port));
    });
  });
}

async function waitUntilUp(url: string, child: ChildProcess, deadlineMs: number): Promise<void> {
  const until = Date.now() + deadlineMs;
  while (Date.now() < until) {
    if (child.exitCode !== null) throw new Error(`workspace-server exited with ${child.exitCode}`);
    try {
      const res = await fetch(url);
      if (res.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error("workspace-server did not start in time");
}

export async function startServer(options: ServerStartOptions = {}): Promise<RunningServer> {
  const port = await freePort();
  const dataDir = mkdtempSync(join(tmpdir(), "corvane-server-"));
  const args = ["--http-listen", `127.0.0.1:${port}`, "--data", dataDir, ...(options.args ?? [])];
  if (options.distDir) args.push("--dist", options.distDir);
  if (options.seed) args.push("--seed", options.seed);
  if (options.accessTokenTtl !== undefined) {
    args.push("--access-token-ttl", String(options.accessTokenTtl));
  }
  const child = spawn(serverBinary, args, { stdio: ["ignore", "pipe", "pipe"] });
  let output = "";
  child.stdout?.on("data", (d: Buffer) => (output += d.toString()));
  child.stderr?.on("data", (d: Buffer) => (output += d.toString()));
  const baseUrl = `http://127.0.0.1:${port}`;
  try {
    await waitUntilUp(`${baseUrl}/healthz`, child, 15_000);
  } catch (e) {
    child.kill("SIGKILL");
    throw new Error(`${(e as Error).message}\n${output}`);
  }
  return {
    baseUrl,
    dataDir,
    demoAccounts: () => readDemoAccounts(dataDir),
    output: () => output,
    stop: () =>
      new Promise<void>((done) => {
        if (child.exitCode !== null) {
          rmSync(dataDir, { recursive: true, force: true });
          return done();
        }
        child.once("exit", () => {
          rmSync(dataDir, { recursive: true, force: true });
          done();
        });
        child.kill("SIGTERM");
      }),
  };
}
