// A real authoritative DNS server for the browser flows: Debian's NSD on a free loopback port
// (UDP and TCP), in a process group of its own, serving zones the test writes. Changing a zone
// restarts it on the same port, so the next lookup sees the change.
import { spawn, type ChildProcess } from "node:child_process";
import { closeSync, mkdtempSync, openSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { connect } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { freePort } from "../../test-support/server";

const START_TIMEOUT_MS = 20_000;
const STOP_TIMEOUT_MS = 10_000;

export interface Nsd {
  /** "127.0.0.1:PORT", for --dns-server */
  address: string;
  /** Serves the zone with these records (zone-file lines relative to its origin). */
  setZone(zone: string, records: string): Promise<void>;
  stop(): Promise<void>;
}

/** A zone-file TXT line; long values split into strings of 200 characters. */
export function txtRecord(name: string, value: string): string {
  const parts: string[] = [];
  for (let at = 0; at < value.length; at += 200) parts.push(`"${value.slice(at, at + 200)}"`);
  return `${name} TXT ( ${parts.join(" ")} )\n`;
}

const answers = (port: number) =>
  new Promise<boolean>((done) => {
    const socket = connect(port, "127.0.0.1");
    socket.once("connect", () => {
      socket.destroy();
      done(true);
    });
    socket.once("error", () => done(false));
  });

export async function startNsd(): Promise<Nsd> {
  const dir = mkdtempSync(join(tmpdir(), "corvane-nsd-"));
  const port = await freePort();
  const zones = new Map<string, string>();
  let serial = 1;
  let child: ChildProcess | null = null;

  const writeConfig = () => {
    const lines = [
      "server:",
      `  ip-address: 127.0.0.1@${port}`,
      `  port: ${port}`,
      "  do-ip6: no",
      '  username: ""',
      '  chroot: ""',
      `  zonesdir: "${dir}"`,
      `  pidfile: "${dir}/nsd.pid"`,
      '  database: ""',
      `  xfrdfile: "${dir}/xfrd.state"`,
      `  zonelistfile: "${dir}/zone.list"`,
      `  xfrdir: "${dir}"`,
      "  server-count: 1",
      "remote-control:",
      "  control-enable: no",
    ];
    for (const zone of zones.keys())
      lines.push("zone:", `  name: ${zone}`, `  zonefile: "${zone}.zone"`);
    writeFileSync(join(dir, "nsd.conf"), lines.join("\n") + "\n");
  };

  const stopChild = async () => {
    const running = child;
    if (!running?.pid) return;
    child = null;
    const ended = new Promise<void>((done) => running.once("exit", () => done()));
    try {
      process.kill(-running.pid, "SIGTERM");
    } catch {
      return;
    }
    await Promise.race([ended, new Promise((r) => setTimeout(r, STOP_TIMEOUT_MS))]);
    try {
      process.kill(-running.pid, "SIGKILL");
    } catch {
      // gone
    }
  };
  const onExit = () => {
    if (child?.pid) process.kill(-child.pid, "SIGKILL");
  };
  process.once("exit", onExit);

  const start = async () => {
    writeConfig();
    const out = openSync(join(dir, "nsd.out"), "a");
    const started = spawn("/usr/sbin/nsd", ["-d", "-c", join(dir, "nsd.conf")], {
      detached: true,
      stdio: ["ignore", out, out],
    });
    closeSync(out);
    child = started;
    let exited = false;
    started.once("exit", () => (exited = true));
    const deadline = Date.now() + START_TIMEOUT_MS;
    while (!(await answers(port))) {
      if (exited || Date.now() > deadline)
        throw new Error(`NSD did not start:\n${readFileSync(join(dir, "nsd.out"), "utf8")}`);
      await new Promise((r) => setTimeout(r, 20));
    }
  };

  await start();
  return {
    address: `127.0.0.1:${port}`,
    async setZone(zone, records) {
      serial += 1;
      zones.set(zone, records);
      writeFileSync(
        join(dir, `${zone}.zone`),
        `$ORIGIN ${zone}.\n$TTL 1\n@ SOA ns.${zone}. hostmaster.${zone}. ${serial} 3600 600 86400 1\n` +
          `@ NS ns.${zone}.\nns A 127.0.0.1\n${records}\n`,
      );
      await stopChild();
      await start();
    },
    async stop() {
      process.removeListener("exit", onExit);
      await stopChild();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
