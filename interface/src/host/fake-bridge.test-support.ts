// A stand-in for the object the desktop host injects, for unit tests.
import type { HostBridge } from "./bridge";

export type Handler = (args: Record<string, unknown>) => unknown;

export interface FakeBridge extends HostBridge {
  calls: { command: string; args: Record<string, unknown> }[];
  callbacks: Map<number, (payload: unknown) => void>;
  unregistered: number[];
  on(command: string, handler: Handler): void;
  commands(): string[];
}

export function installFakeBridge(serverBaseUrl = "https://server.test"): FakeBridge {
  const handlers = new Map<string, Handler>();
  let nextId = 1;
  const fake: FakeBridge = {
    serverBaseUrl,
    calls: [],
    callbacks: new Map(),
    unregistered: [],
    on(command, handler) {
      handlers.set(command, handler);
    },
    commands() {
      return fake.calls.map((c) => c.command);
    },
    async invoke(command, args) {
      fake.calls.push({ command, args });
      const handler = handlers.get(command);
      if (!handler) throw new Error(`command ${command} is not allowed`);
      return await handler(args);
    },
    registerCallback(receiver) {
      const id = nextId++;
      fake.callbacks.set(id, receiver);
      return id;
    },
    unregisterCallback(id) {
      fake.unregistered.push(id);
      fake.callbacks.delete(id);
    },
  };
  window.__CORVANE_HOST__ = fake;
  return fake;
}

export function removeFakeBridge(): void {
  delete window.__CORVANE_HOST__;
}
