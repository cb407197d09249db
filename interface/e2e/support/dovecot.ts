// A real IMAP server for the browser flows: Debian's Dovecot from a generated configuration in a
// temporary folder, on loopback high ports with a generated certificate, serving one account from
// a Maildir the test fills.
//
// Dovecot runs as the current user, in the foreground, in a process group of its own. Under root
// its login and internal processes drop to Debian's dovenull and dovecot users and the mail is
// kept by "nobody" (Dovecot never serves mail as root); otherwise everything runs as the current
// user. stop() ends the whole group, and so does the end of the test process.
import { execFileSync, spawn } from "node:child_process";
import {
  chmodSync,
  chownSync,
  closeSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  openSync,
  readFileSync,
  rmSync,
  utimesSync,
  writeFileSync,
} from "node:fs";
import { connect } from "node:net";
import { tmpdir, userInfo } from "node:os";
import { join } from "node:path";
import { freePort } from "../../test-support/server";
import { selfSignedCertificate } from "./certificate";

export const IMAP_USER = "importer@remote.test";
export const IMAP_PASSWORD = "s3cret pass";

/** How long Dovecot may take to start answering, and to stop once asked. */
const START_TIMEOUT_MS = 20_000;
const STOP_TIMEOUT_MS = 10_000;
const GREETING_TIMEOUT_MS = 2_000;

export interface Dovecot {
  imapsPort: number;
  certificate: string;
  /** Adds a message; folder "" is the inbox; flags are Maildir letters (S seen, F flagged). */
  addMessage(folder: string, raw: string, flags: string, date: number): void;
  stop(): Promise<void>;
}

/** The configuration shared with the C++ tests' Dovecot, with {placeholders} to fill. */
const CONFIGURATION = join(__dirname, "../../../server/tests/fixtures/dovecot.conf");

interface Account {
  name: string;
  group: string;
  uid: number;
  gid: number;
}

function account(name: string): Account | undefined {
  try {
    const id = (...args: string[]) =>
      execFileSync("id", [...args, name])
        .toString()
        .trim();
    return { name, group: id("-gn"), uid: Number(id("-u")), gid: Number(id("-g")) };
  } catch {
    return undefined;
  }
}

function required(found: Account | undefined): Account {
  if (!found) throw new Error("no user to run Dovecot's processes as");
  return found;
}

/** Whether something answers on the port; with `greeting`, whether it greets as IMAP does. */
function answers(port: number, greeting: boolean): Promise<boolean> {
  return new Promise((done) => {
    const socket = connect(port, "127.0.0.1");
    const finish = (ok: boolean) => {
      socket.destroy();
      done(ok);
    };
    socket.setTimeout(GREETING_TIMEOUT_MS, () => finish(false));
    socket.once("error", () => finish(false));
    socket.once("connect", () => {
      if (!greeting) finish(true);
    });
    socket.once("data", (data) => finish(data.toString("latin1").startsWith("* OK")));
  });
}

export async function startDovecot(): Promise<Dovecot> {
  const dir = mkdtempSync(join(tmpdir(), "corvane-dovecot-"));
  // Dovecot's own users read the account file and keep the mail below it.
  chmodSync(dir, 0o755);
  const asRoot = process.getuid?.() === 0;
  const me = userInfo();
  const self = {
    name: me.username,
    group: asRoot ? "" : execFileSync("id", ["-gn"]).toString().trim(),
    uid: me.uid,
    gid: me.gid,
  };
  const mail = asRoot ? required(account("nobody")) : self;
  const internal = asRoot ? required(account("dovecot") ?? account("nobody")) : self;
  const login = asRoot ? required(account("dovenull") ?? account("nobody")) : self;
  const own = (path: string) => {
    if (asRoot) chownSync(path, mail.uid, mail.gid);
  };
  const imapsPort = await freePort();
  let imapPort = await freePort();
  while (imapPort === imapsPort) imapPort = await freePort();
  for (const sub of ["run", "home", "mail", "mail/cur", "mail/new", "mail/tmp"]) {
    mkdirSync(join(dir, sub), { recursive: true });
    if (sub !== "run") own(join(dir, sub));
  }
  const { cert } = selfSignedCertificate(dir, {
    commonName: "localhost",
    days: 2,
    altNames: "DNS:localhost,IP:127.0.0.1",
  });
  writeFileSync(join(dir, "passwd"), `${IMAP_USER}:{PLAIN}${IMAP_PASSWORD}::::::\n`);
  const values: Record<string, string> = {
    dir,
    internal_user: internal.name,
    internal_group: internal.group,
    login_user: login.name,
    mail_uid: String(mail.uid),
    mail_gid: String(mail.gid),
    imap_port: String(imapPort),
    imaps_port: String(imapsPort),
  };
  writeFileSync(
    join(dir, "dovecot.conf"),
    readFileSync(CONFIGURATION, "utf8").replace(
      /\{(\w+)\}/g,
      (all, key: string) => values[key] ?? all,
    ),
  );

  const out = openSync(join(dir, "dovecot.out"), "w");
  const master = spawn("/usr/sbin/dovecot", ["-F", "-c", join(dir, "dovecot.conf")], {
    detached: true,
    stdio: ["ignore", out, out],
  });
  closeSync(out);
  let exited = false;
  const ended = new Promise<void>((done) => {
    const end = () => {
      exited = true;
      done();
    };
    // "error" alone when the program could not be started at all.
    master.once("exit", end);
    master.once("error", end);
  });
  const group = master.pid ?? 0;
  const signal = (name: NodeJS.Signals) => {
    try {
      if (group > 0) process.kill(-group, name);
    } catch {
      // the group is gone
    }
  };
  // A test process that ends without stop() takes its Dovecot along.
  const onExit = () => signal("SIGKILL");
  process.once("exit", onExit);
  const log = () =>
    ["dovecot.out", "dovecot.log"]
      .map((name) => (existsSync(join(dir, name)) ? readFileSync(join(dir, name), "utf8") : ""))
      .join("\n");

  const stop = async () => {
    process.removeListener("exit", onExit);
    signal("SIGCONT");
    signal("SIGTERM");
    await Promise.race([ended, new Promise((r) => setTimeout(r, STOP_TIMEOUT_MS))]);
    // Whatever is left of the group, the master included when it did not end.
    signal("SIGKILL");
    await ended;
    rmSync(dir, { recursive: true, force: true });
  };

  const deadline = Date.now() + START_TIMEOUT_MS;
  while (!((await answers(imapPort, true)) && (await answers(imapsPort, false)))) {
    if (exited || Date.now() > deadline) {
      const why = exited ? "stopped while starting" : "did not answer";
      const text = log();
      await stop();
      throw new Error(`Dovecot ${why}:\n${text}`);
    }
    await new Promise((r) => setTimeout(r, 20));
  }

  let sequence = 0;
  return {
    imapsPort,
    certificate: cert,
    addMessage(folder, raw, flags, date) {
      const box =
        folder === "" ? join(dir, "mail") : join(dir, "mail", `.${folder.replaceAll("/", ".")}`);
      for (const sub of ["", "cur", "new", "tmp"]) {
        if (!existsSync(join(box, sub))) {
          mkdirSync(join(box, sub), { recursive: true });
          own(join(box, sub));
        }
      }
      const path = join(box, "cur", `${date}.M${++sequence}P1.corvane:2,${flags}`);
      writeFileSync(path, raw);
      utimesSync(path, date, date);
      own(path);
    },
    stop,
  };
}
