import type { TestProject } from "vitest/node";
import { distDir, startServer, type RunningServer } from "../test-support/server";

let server: RunningServer | undefined;

export async function setup(project: TestProject) {
  server = await startServer({ distDir });
  project.provide("baseUrl", server.baseUrl);
}

export async function teardown() {
  await server?.stop();
}

declare module "vitest" {
  export interface ProvidedContext {
    baseUrl: string;
  }
}
