// An in-memory stand-in for the server's administration endpoints, answering at the fetch
// boundary: the console's real client runs over it, so tests see what goes on the wire and what
// the pages make of the answers. It stores values as the real server does (addresses in lower
// case), so a page that shows what was sent instead of what was stored is caught.
import type { Delegate } from "../../api/mailSettings";
import {
  BASE,
  json,
  scriptedTransport,
  sessionResource,
  type SentRequest,
} from "../../api/testing/scriptedTransport";
import { JmapEngine } from "../../api/core";
import {
  AdminApi,
  type AdminDomain,
  type AdminGroup,
  type AdminUser,
  type AuditEntry,
  type MailboxRef,
} from "../adminApi";

export interface FakeAdminState {
  users: AdminUser[];
  groups: AdminGroup[];
  delegates: Record<string, Delegate[]>;
  mailboxes: Record<string, MailboxRef[]>;
  audit: AuditEntry[];
  checks: { key: string; title: string; status: string; detail: string }[] | null;
  domains: AdminDomain[];
  /** Names whose ownership record is "published": verifying them succeeds. */
  publishedRecords: string[];
  isAdmin: boolean;
  aiEnabled: boolean;
}

export const user = (id: string, email: string, extra: Partial<AdminUser> = {}): AdminUser => ({
  id,
  email,
  isAdmin: false,
  messageCount: 0,
  storageBytes: 0,
  aliases: [],
  ...extra,
});

export function demoState(): FakeAdminState {
  return {
    users: [
      user("u1", "alice@kiv.test", { isAdmin: true, messageCount: 12, storageBytes: 40960 }),
      user("u2", "bob@kiv.test", { messageCount: 1, storageBytes: 2048, aliases: ["b@kiv.test"] }),
      user("u3", "carol@kiv.test"),
    ],
    groups: [],
    delegates: {},
    mailboxes: {
      u1: [{ id: "m1", name: "Inbox" }],
      u2: [
        { id: "m2", name: "Inbox" },
        { id: "m3", name: "Projects" },
      ],
      u3: [{ id: "m4", name: "Inbox" }],
    },
    audit: [],
    checks: null,
    domains: [],
    publishedRecords: [],
    isAdmin: true,
    aiEnabled: false,
  };
}

type Failure = { status: number; detail?: string; once: boolean };

export function fakeAdminServer(state: FakeAdminState = demoState()) {
  const failures = new Map<string, Failure>();
  const holds = new Map<string, Promise<void>>();
  let nextId = 100;

  const refuse = (status: number, detail: string) => json({ detail }, status);
  const findUser = (id: string) => state.users.find((u) => u.id === id);
  const findGroup = (id: string) => state.groups.find((g) => g.id === id);
  const addressTaken = (address: string) =>
    state.users.some((u) => u.email === address || u.aliases.includes(address)) ||
    state.groups.some((g) => g.address === address);

  const answer = (request: SentRequest): Response => {
    const url = new URL(request.url);
    const path = url.pathname;
    const body = (request.body ?? {}) as Record<string, unknown>;
    if (path === "/.well-known/jmap") {
      return json(
        sessionResource({
          primaryAccounts: { "urn:ietf:params:jmap:mail": "u1" },
          accounts: { u1: { name: "alice@kiv.test", isPersonal: true, isReadOnly: false } },
          "kiv:isAdmin": state.isAdmin,
          "kiv:aiEnabled": state.aiEnabled,
        }),
      );
    }
    if (!state.isAdmin) return refuse(403, "Only tenant administrators may do that.");
    const key = `${request.method} ${path}`;
    switch (key) {
      case "GET /admin/users":
        return json({ users: state.users });
      case "POST /admin/users": {
        const email = String(body.email).toLowerCase();
        if (addressTaken(email)) return refuse(409, "That address is already in use.");
        state.users.push(user(`u${nextId++}`, email));
        return json({});
      }
      case "POST /admin/users/password":
        return findUser(String(body.userId)) ? json({}) : refuse(404, "No such user.");
      case "POST /admin/users/admin": {
        const target = findUser(String(body.userId));
        if (!target) return refuse(404, "No such user.");
        const admins = state.users.filter((u) => u.isAdmin);
        if (!body.isAdmin && admins.length === 1 && admins[0] === target)
          return refuse(409, "The last administrator keeps their rights.");
        target.isAdmin = body.isAdmin === true;
        return json({});
      }
      case "POST /admin/users/alias": {
        const target = findUser(String(body.userId));
        const address = String(body.address).toLowerCase();
        if (!target) return refuse(404, "No such user.");
        if (addressTaken(address)) return refuse(409, "That address is already in use.");
        target.aliases.push(address);
        return json({});
      }
      case "POST /admin/users/alias/remove": {
        const owner = state.users.find((u) => u.aliases.includes(String(body.address)));
        if (!owner) return refuse(404, "No such alias.");
        owner.aliases = owner.aliases.filter((a) => a !== body.address);
        return json({});
      }
      case "GET /admin/groups":
        return json({ groups: state.groups });
      case "POST /admin/groups": {
        const name = String(body.name);
        if (state.groups.some((g) => g.name === name))
          return refuse(409, "A group of that name exists.");
        const id = `g${nextId++}`;
        state.groups.push({ id, name, address: null, memberCount: 0, members: [] });
        return json({ id });
      }
      case "POST /admin/groups/name": {
        const group = findGroup(String(body.groupId));
        if (!group) return refuse(404, "No such group.");
        group.name = String(body.name);
        return json({});
      }
      case "POST /admin/groups/address": {
        const group = findGroup(String(body.groupId));
        if (!group) return refuse(404, "No such group.");
        if (body.address === undefined) {
          group.address = null;
          return json({});
        }
        const address = String(body.address).toLowerCase();
        if (addressTaken(address)) return refuse(409, "That address is already in use.");
        group.address = address;
        return json({});
      }
      case "POST /admin/groups/members":
      case "POST /admin/groups/members/remove": {
        const group = findGroup(String(body.groupId));
        const member = findUser(String(body.userId));
        if (!group || !member) return refuse(404, "No such group or user.");
        group.members = group.members.filter((m) => m.id !== member.id);
        if (path.endsWith("/members")) group.members.push({ id: member.id, email: member.email });
        group.memberCount = group.members.length;
        return json({});
      }
      case "POST /admin/delegates": {
        const owner = String(body.ownerId);
        const delegate = findUser(String(body.delegateId));
        if (!findUser(owner) || !delegate) return refuse(404, "No such user.");
        const list = (state.delegates[owner] ??= []);
        const grant: Delegate = {
          id: delegate.id,
          email: delegate.email,
          canWrite: body.canWrite === true,
          sendMode: body.sendMode as Delegate["sendMode"],
          folders: body.folders as string[],
        };
        const at = list.findIndex((d) => d.id === delegate.id);
        if (at >= 0) list[at] = grant;
        else list.push(grant);
        return json({});
      }
      case "POST /admin/delegates/remove": {
        const owner = String(body.ownerId);
        state.delegates[owner] = (state.delegates[owner] ?? []).filter(
          (d) => d.id !== body.delegateId,
        );
        return json({});
      }
      case "GET /admin/domains":
        return json({ domains: state.domains });
      case "POST /admin/domains": {
        const domain = String(body.domain);
        if (state.domains.some((d) => d.domain === domain))
          return refuse(409, "That domain is already registered.");
        state.domains.push({
          domain,
          verified: false,
          verifyRecord: { name: `_corvane-verify.${domain}`, value: `corvane-verify=t${nextId++}` },
          dkim: null,
        });
        return json({});
      }
      case "POST /admin/domains/verify": {
        const found = state.domains.find((d) => d.domain === body.domain);
        if (!found) return refuse(404, "Your organisation has no such domain.");
        if (state.publishedRecords.includes(found.verifyRecord.name)) {
          found.verified = true;
          found.dkim ??= {
            name: `s${nextId++}._domainkey.${found.domain}`,
            value: "v=DKIM1; k=rsa; p=AAA",
          };
        }
        return json({ verified: found.verified });
      }
      case "POST /admin/domains/dkim/rotate": {
        const found = state.domains.find((d) => d.domain === body.domain);
        if (!found?.verified) return refuse(409, "Verify the domain first.");
        found.dkim = {
          name: `s${nextId++}._domainkey.${found.domain}`,
          value: "v=DKIM1; k=rsa; p=BBB",
        };
        return json({});
      }
      case "POST /admin/domains/delete": {
        if (!state.domains.some((d) => d.domain === body.domain))
          return refuse(404, "Your organisation has no such domain.");
        state.domains = state.domains.filter((d) => d.domain !== body.domain);
        return json({});
      }
      case "GET /admin/security/checks":
        return state.checks === null
          ? refuse(404, "Not found.")
          : json({ domain: "kiv.test", checks: state.checks });
      case "GET /admin/audit": {
        const limit = Number(url.searchParams.get("limit") ?? "50");
        const before = url.searchParams.get("before");
        const start = before === null ? 0 : state.audit.findIndex((e) => e.id === before) + 1;
        const page = state.audit.slice(start, start + limit);
        const more = start + limit < state.audit.length;
        return json({ entries: page, nextCursor: more ? page[page.length - 1].id : null });
      }
    }
    let match: RegExpMatchArray | null;
    if (request.method === "DELETE" && (match = path.match(/^\/admin\/users\/([^/]+)$/))) {
      const id = decodeURIComponent(match[1]);
      if (id === "u1") return refuse(409, "You cannot delete yourself.");
      if (!findUser(id)) return refuse(404, "No such user.");
      state.users = state.users.filter((u) => u.id !== id);
      return json({});
    }
    if (request.method === "DELETE" && (match = path.match(/^\/admin\/groups\/([^/]+)$/))) {
      const id = decodeURIComponent(match[1]);
      if (!findGroup(id)) return refuse(404, "No such group.");
      state.groups = state.groups.filter((g) => g.id !== id);
      return json({});
    }
    if (request.method === "GET" && (match = path.match(/^\/admin\/delegates\/([^/]+)$/))) {
      return json({ delegates: state.delegates[decodeURIComponent(match[1])] ?? [] });
    }
    if (request.method === "GET" && (match = path.match(/^\/admin\/users\/([^/]+)\/mailboxes$/))) {
      return json({ mailboxes: state.mailboxes[decodeURIComponent(match[1])] ?? [] });
    }
    return refuse(404, "Not found.");
  };

  const { transport, sent } = scriptedTransport(async (request) => {
    const key = `${request.method} ${new URL(request.url).pathname}`;
    const held = holds.get(key);
    if (held) await held;
    const failure = failures.get(key);
    if (failure) {
      if (failure.once) failures.delete(key);
      return failure.detail === undefined
        ? new Response("", { status: failure.status })
        : json({ detail: failure.detail }, failure.status);
    }
    return answer(request);
  });

  return {
    state,
    sent,
    api: new AdminApi(new JmapEngine(transport, BASE)),
    /** Makes "METHOD /path" answer with this status (and `detail`), once or until `heal`. */
    fail(key: string, status: number, detail?: string, once = false) {
      failures.set(key, { status, detail, once });
    },
    heal(key: string) {
      failures.delete(key);
    },
    /** Holds the answers to "METHOD /path" until the returned function is called. */
    hold(key: string): () => void {
      let release = () => {};
      holds.set(
        key,
        new Promise<void>((done) => {
          release = () => {
            holds.delete(key);
            done();
          };
        }),
      );
      return release;
    },
    /** The requests sent so far as "METHOD /path", the session read left out. */
    calls: () =>
      sent
        .map((r) => `${r.method} ${new URL(r.url).pathname}`)
        .filter((c) => !c.endsWith("/.well-known/jmap")),
  };
}

export type FakeAdminServer = ReturnType<typeof fakeAdminServer>;
