import type { TestProject } from "vitest/node";
import { distDir, startServer, type RunningServer } from "../test-support/server";

let server: RunningServer | undefined;

// One server for every browser flow: it serves the built interface and holds the demo data
// (accounts in <dataDir>/demo-accounts.txt, codes for outside addresses in <dataDir>/outbox).
// It believes the Authentication-Results that "mx.corvane.local" writes, the receiving server
// of the test mail.
export async function setup(project: TestProject) {
  server = await startServer({
    distDir,
    args: ["--seed", "demo", "--trust-authserv-id", "mx.corvane.local"],
  });
  project.provide("baseUrl", server.baseUrl);
  project.provide("dataDir", server.dataDir);
}

export async function teardown() {
  await server?.stop();
}

declare module "vitest" {
  export interface ProvidedContext {
    baseUrl: string;
    dataDir: string;
  }
}
