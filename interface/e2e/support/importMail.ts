// Puts whole messages (RFC 5322 text) into a demo user's mailbox the way a mail program would:
// an upload of the bytes, then Email/import into the folder with the given role.
import { signIn } from "../../src/api/testing/signIn";
import type { DemoAccount } from "../../test-support/server";

interface Jmap {
  call: (methodCalls: unknown[]) => Promise<[string, Record<string, unknown>, string][]>;
  upload: (bytes: string) => Promise<string>;
  accountId: string;
}

const sessions = new Map<string, Promise<Jmap>>();

function jmapFor(baseUrl: string, user: DemoAccount): Promise<Jmap> {
  let found = sessions.get(user.email);
  if (!found) {
    found = (async () => {
      const { transport } = await signIn(baseUrl, user.email, user.password);
      const session = (await (await transport(`${baseUrl}/.well-known/jmap`)).json()) as {
        apiUrl: string;
        uploadUrl: string;
        primaryAccounts: Record<string, string>;
      };
      const accountId = session.primaryAccounts["urn:ietf:params:jmap:mail"];
      return {
        accountId,
        call: async (methodCalls) => {
          const res = await transport(new URL(session.apiUrl, baseUrl).href, {
            method: "POST",
            headers: { "content-type": "application/json" },
            body: JSON.stringify({
              using: ["urn:ietf:params:jmap:core", "urn:ietf:params:jmap:mail"],
              methodCalls,
            }),
          });
          const body = (await res.json()) as {
            methodResponses: [string, Record<string, unknown>, string][];
          };
          return body.methodResponses;
        },
        upload: async (bytes) => {
          const url = session.uploadUrl.replace("{accountId}", encodeURIComponent(accountId));
          const res = await transport(new URL(url, baseUrl).href, {
            method: "POST",
            headers: { "content-type": "message/rfc822" },
            body: bytes,
          });
          if (!res.ok) throw new Error(`upload ${res.status}`);
          return ((await res.json()) as { blobId: string }).blobId;
        },
      };
    })();
    sessions.set(user.email, found);
  }
  return found;
}

/** Imports `raw` into the folder of `role`; gives the new message's id. */
export async function importMail(
  baseUrl: string,
  user: DemoAccount,
  raw: string,
  options: { role?: string; receivedAt?: Date } = {},
): Promise<string> {
  const jmap = await jmapFor(baseUrl, user);
  const blobId = await jmap.upload(raw.replace(/\r?\n/g, "\r\n"));
  const [boxes] = await jmap.call([["Mailbox/get", { accountId: jmap.accountId, ids: null }, "m"]]);
  const box = (boxes[1].list as { id: string; role: string | null }[]).find(
    (m) => m.role === (options.role ?? "inbox"),
  );
  if (!box) throw new Error(`no ${options.role} folder`);
  const [imported] = await jmap.call([
    [
      "Email/import",
      {
        accountId: jmap.accountId,
        emails: {
          e: {
            blobId,
            mailboxIds: { [box.id]: true },
            keywords: {},
            receivedAt: (options.receivedAt ?? new Date()).toISOString().replace(/\.\d+Z$/, "Z"),
          },
        },
      },
      "i",
    ],
  ]);
  const created = imported[1].created as Record<string, { id: string }> | undefined;
  if (!created?.e) throw new Error(`import failed: ${JSON.stringify(imported)}`);
  return created.e.id;
}

/** A small message; `extra` holds further header lines. */
export function message(fields: {
  from?: string;
  to?: string;
  subject: string;
  id: string;
  inReplyTo?: string;
  extra?: string[];
  text?: string;
  html?: string;
}): string {
  const headers = [
    `From: ${fields.from ?? "Ann Example <ann@example.test>"}`,
    `To: ${fields.to ?? "reader@corvane.local"}`,
    `Subject: ${fields.subject}`,
    "Date: Mon, 02 Sep 2024 09:00:00 +0000",
    `Message-ID: <${fields.id}>`,
    ...(fields.inReplyTo
      ? [`In-Reply-To: <${fields.inReplyTo}>`, `References: <${fields.inReplyTo}>`]
      : []),
    ...(fields.extra ?? []),
    "MIME-Version: 1.0",
    `Content-Type: ${fields.html !== undefined ? "text/html" : "text/plain"}; charset=utf-8`,
  ];
  return `${headers.join("\n")}\n\n${fields.html ?? fields.text ?? ""}\n`;
}
