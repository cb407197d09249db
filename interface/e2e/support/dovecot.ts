// A real IMAP server for the browser flows: Debian's Dovecot from a generated configuration in a
// temporary folder, on loopback high ports with a generated certificate, serving one account from
// a Maildir the test fills. It runs unprivileged: as the current user, or as "nobody" when the
// tests run as root (Dovecot refuses to run its login processes as root).
import { execFileSync } from "node:child_process";
import {
  chownSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  utimesSync,
  writeFileSync,
} from "node:fs";
import { connect } from "node:net";
import { tmpdir, userInfo } from "node:os";
import { join } from "node:path";
import { freePort } from "../../test-support/server";

export const IMAP_USER = "importer@remote.test";
export const IMAP_PASSWORD = "s3cret pass";

export interface Dovecot {
  imapsPort: number;
  certificate: string;
  /** Adds a message; folder "" is the inbox; flags are Maildir letters (S seen, F flagged). */
  addMessage(folder: string, raw: string, flags: string, date: number): void;
  stop(): void;
}

function accepts(port: number): Promise<boolean> {
  return new Promise((done) => {
    const socket = connect(port, "127.0.0.1");
    socket.once("connect", () => {
      socket.destroy();
      done(true);
    });
    socket.once("error", () => done(false));
  });
}

export async function startDovecot(): Promise<Dovecot> {
  const dir = mkdtempSync(join(tmpdir(), "corvane-dovecot-"));
  const asRoot = process.getuid?.() === 0;
  const uid = asRoot
    ? Number(execFileSync("id", ["-u", "nobody"]).toString().trim())
    : userInfo().uid;
  const gid = asRoot
    ? Number(execFileSync("id", ["-g", "nobody"]).toString().trim())
    : userInfo().gid;
  const user = asRoot ? "nobody" : userInfo().username;
  const group = execFileSync("id", ["-gn", user]).toString().trim();
  const own = (path: string) => {
    if (asRoot) chownSync(path, uid, gid);
  };
  const imapsPort = await freePort();
  const imapPort = await freePort();
  for (const sub of ["run", "home", "mail/cur", "mail/new", "mail/tmp"]) {
    mkdirSync(join(dir, sub), { recursive: true });
  }
  execFileSync(
    "openssl",
    [
      "req",
      "-x509",
      "-newkey",
      "rsa:2048",
      "-nodes",
      "-keyout",
      join(dir, "key.pem"),
      "-out",
      join(dir, "cert.pem"),
      "-days",
      "2",
      "-subj",
      "/CN=localhost",
      "-addext",
      "subjectAltName=DNS:localhost,IP:127.0.0.1",
    ],
    { stdio: "ignore" },
  );
  writeFileSync(join(dir, "passwd"), `${IMAP_USER}:{PLAIN}${IMAP_PASSWORD}::::::\n`);
  writeFileSync(
    join(dir, "dovecot.conf"),
    `base_dir = ${dir}/run
state_dir = ${dir}/run
log_path = ${dir}/dovecot.log
protocols = imap
listen = 127.0.0.1
ssl = required
ssl_cert = <${dir}/cert.pem
ssl_key = <${dir}/key.pem
default_internal_user = ${user}
default_internal_group = ${group}
default_login_user = ${user}
first_valid_uid = 1
mail_location = maildir:${dir}/mail
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u ${dir}/passwd
}
userdb {
  driver = static
  args = uid=${uid} gid=${gid} home=${dir}/home
}
service imap-login {
  chroot =
  inet_listener imap {
    port = ${imapPort}
  }
  inet_listener imaps {
    port = ${imapsPort}
    ssl = yes
  }
}
service anvil {
  chroot =
}
namespace inbox {
  inbox = yes
  separator = /
  mailbox Sent {
    special_use = \\Sent
  }
}
`,
  );
  execFileSync("chmod", ["-R", "a+rX", dir]);
  if (asRoot) execFileSync("chown", ["-R", `${uid}:${gid}`, dir]);
  const start = ["/usr/sbin/dovecot", "-c", join(dir, "dovecot.conf")];
  if (asRoot) {
    execFileSync("setpriv", ["--reuid=nobody", `--regid=${gid}`, "--clear-groups", ...start]);
  } else {
    execFileSync(start[0], start.slice(1));
  }
  for (let i = 0; i < 200 && !((await accepts(imapsPort)) && (await accepts(imapPort))); i++) {
    await new Promise((r) => setTimeout(r, 50));
  }
  let sequence = 0;
  return {
    imapsPort,
    certificate: join(dir, "cert.pem"),
    addMessage(folder, raw, flags, date) {
      const box =
        folder === "" ? join(dir, "mail") : join(dir, "mail", `.${folder.replaceAll("/", ".")}`);
      for (const sub of ["", "cur", "new", "tmp"]) {
        mkdirSync(join(box, sub), { recursive: true });
        own(join(box, sub));
      }
      const path = join(box, "cur", `${date}.M${++sequence}P1.corvane:2,${flags}`);
      writeFileSync(path, raw);
      utimesSync(path, date, date);
      own(path);
    },
    stop() {
      try {
        const pid = Number(readFileSync(join(dir, "run", "master.pid"), "utf8").trim());
        if (pid > 0) process.kill(pid, "SIGTERM");
      } catch {
        // not running
      }
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
