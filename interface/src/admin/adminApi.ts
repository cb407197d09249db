// The client operations that only the administration console uses, over the shared engine: the
// console's JSON endpoints under "/admin/", with their records read defensively. A non-2xx answer
// fails with `AdminError` ("admin N"), which also keeps the server's own explanation (`detail`)
// so that a refused action can say why; a 2xx answer must carry a JSON object.
import type { JmapEngine } from "../api/core";
import { JmapError, transportError } from "../api/jmapError";
import type { Delegate, SendMode } from "../api/mailSettings";

export interface AdminUser {
  /** the same id as the user's own mail account */
  id: string;
  email: string;
  isAdmin: boolean;
  messageCount: number;
  storageBytes: number;
  aliases: string[];
}

export interface GroupMember {
  id: string;
  email: string;
}

export interface AdminGroup {
  id: string;
  name: string;
  /** the distribution-list address; a group with one is a list */
  address: string | null;
  memberCount: number;
  members: GroupMember[];
}

export interface MailboxRef {
  id: string;
  name: string;
  /** A system folder's role ("inbox", "sent", ...); null for the user's own folders. */
  role?: string | null;
}

/** A DNS TXT record for the administrator to publish. */
export interface DnsRecord {
  name: string;
  value: string;
}

export interface AdminDomain {
  domain: string;
  verified: boolean;
  /** the TXT record that proves ownership */
  verifyRecord: DnsRecord;
  /** the TXT record that publishes the DKIM key; null until the domain has one */
  dkim: DnsRecord | null;
}

export type CheckStatus = "pass" | "warn" | "fail";

export interface SecurityCheck {
  key: string;
  title: string;
  status: CheckStatus;
  detail: string;
}

export interface SecurityReport {
  domain: string;
  checks: SecurityCheck[];
}

export interface AuditEntry {
  id: string;
  action: string;
  target: string | null;
  actor: string | null;
  at: string;
  detail: string | null;
}

/** One page of the audit log, newest first, and where the older entries start (null: none). */
export interface AuditPage {
  entries: AuditEntry[];
  older: string | null;
}

export interface DelegateGrant {
  ownerId: string;
  delegateId: string;
  canWrite: boolean;
  sendMode: SendMode;
  folders: string[];
}

/** One configured AI provider of the tenant; its key never comes back, only `hasKey`. */
export interface AiProvider {
  id: string;
  kind: string;
  label: string;
  baseUrl: string;
  /** model names joined by ","; the first is the primary model */
  model: string;
  enabled: boolean;
  isDefault: boolean;
  hasKey: boolean;
}

/** What `upsertProvider` stores; without `apiKey` the stored key stays. */
export type AiProviderRecord = Omit<AiProvider, "isDefault" | "hasKey"> & { apiKey?: string };

/** What a connection test found: whether the endpoint answered and how many models it lists. */
export interface ConnectionTest {
  ok: boolean;
  models: number;
}

/** A refused or failed administrative call: the status word and the server's explanation. */
export class AdminError extends JmapError {
  readonly status: number;
  readonly detail: string | undefined;

  constructor(status: number, detail: string | undefined) {
    super(`admin ${status}`);
    this.name = "AdminError";
    this.status = status;
    this.detail = detail;
  }
}

/** The server's explanation of a failure, if it gave one. */
export function detailOf(failure: unknown): string | undefined {
  return failure instanceof AdminError ? failure.detail : undefined;
}

// A server explanation longer than this is cut: it is a sentence, not a document.
const DETAIL_LIMIT = 300;

async function readDetail(res: Response): Promise<string | undefined> {
  try {
    const body: unknown = await res.json();
    if (typeof body !== "object" || body === null) return undefined;
    const detail = (body as Record<string, unknown>).detail;
    if (typeof detail !== "string" || detail.trim() === "") return undefined;
    const text = detail.trim();
    return text.length > DETAIL_LIMIT ? `${text.slice(0, DETAIL_LIMIT)}…` : text;
  } catch {
    return undefined;
  }
}

const text = (value: unknown): string => (typeof value === "string" ? value : "");
const count = (value: unknown): number =>
  typeof value === "number" && Number.isFinite(value) && value >= 0 ? value : 0;
const orNull = (value: unknown): string | null =>
  typeof value === "string" && value !== "" ? value : null;
const records = (value: unknown): Record<string, unknown>[] =>
  Array.isArray(value)
    ? value.filter((v): v is Record<string, unknown> => typeof v === "object" && v !== null)
    : [];

function userOf(raw: Record<string, unknown>): AdminUser {
  return {
    id: text(raw.id),
    email: text(raw.email),
    isAdmin: raw.isAdmin === true,
    messageCount: count(raw.messageCount),
    storageBytes: count(raw.storageBytes),
    aliases: Array.isArray(raw.aliases) ? raw.aliases.filter((a) => typeof a === "string") : [],
  };
}

function groupOf(raw: Record<string, unknown>): AdminGroup {
  const members = records(raw.members).map((m) => ({ id: text(m.id), email: text(m.email) }));
  return {
    id: text(raw.id),
    name: text(raw.name),
    address: orNull(raw.address),
    memberCount: typeof raw.memberCount === "number" ? count(raw.memberCount) : members.length,
    members,
  };
}

function delegateOf(raw: Record<string, unknown>): Delegate {
  const mode = raw.sendMode;
  return {
    id: text(raw.id),
    email: text(raw.email),
    canWrite: raw.canWrite === true,
    sendMode: mode === "as" || mode === "on_behalf" ? mode : "none",
    folders: Array.isArray(raw.folders) ? raw.folders.filter((f) => typeof f === "string") : [],
  };
}

function recordOf(raw: unknown): DnsRecord | null {
  if (typeof raw !== "object" || raw === null || Array.isArray(raw)) return null;
  const r = raw as Record<string, unknown>;
  return { name: text(r.name), value: text(r.value) };
}

function domainOf(raw: Record<string, unknown>): AdminDomain {
  return {
    domain: text(raw.domain),
    verified: raw.verified === true,
    verifyRecord: recordOf(raw.verifyRecord) ?? { name: "", value: "" },
    dkim: recordOf(raw.dkim),
  };
}

function checkOf(raw: Record<string, unknown>): SecurityCheck {
  const status = raw.status;
  return {
    key: text(raw.key),
    title: text(raw.title),
    status: status === "pass" || status === "fail" ? status : "warn",
    detail: text(raw.detail),
  };
}

function auditEntryOf(raw: Record<string, unknown>): AuditEntry {
  return {
    id: text(raw.id),
    action: text(raw.action),
    target: orNull(raw.target),
    actor: orNull(raw.actor),
    at: text(raw.at),
    detail: orNull(raw.detail),
  };
}

function providerOf(raw: Record<string, unknown>): AiProvider {
  return {
    id: text(raw.id),
    kind: text(raw.kind),
    label: text(raw.label),
    baseUrl: text(raw.baseUrl),
    model: text(raw.model),
    enabled: raw.enabled === true,
    isDefault: raw.isDefault === true,
    hasKey: raw.hasKey === true,
  };
}

const segment = (id: string) => encodeURIComponent(id);

/** The console's operations; one per console, made over the console's own engine. */
export class AdminApi {
  readonly #engine: JmapEngine;

  constructor(engine: JmapEngine) {
    this.#engine = engine;
  }

  async #call(method: string, path: string, body?: unknown): Promise<Record<string, unknown>> {
    const init: RequestInit = { method };
    if (body !== undefined) {
      init.headers = { "content-type": "application/json" };
      init.body = JSON.stringify(body);
    }
    const res = await this.#engine.fetchPath(path, init);
    if (!res.ok) throw new AdminError(res.status, await readDetail(res));
    let parsed: unknown;
    try {
      parsed = await res.json();
    } catch (failure) {
      throw transportError(failure);
    }
    if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) {
      throw new JmapError("invalid response");
    }
    return parsed as Record<string, unknown>;
  }

  // The session's answers
  isAdmin(): Promise<boolean> {
    return this.#engine.isAdmin();
  }
  aiEnabled(): Promise<boolean> {
    return this.#engine.aiEnabled();
  }
  /** The signed-in administrator's own user id. */
  ownAccountId(): Promise<string> {
    return this.#engine.ownAccountId();
  }

  // Users and aliases
  async listUsers(): Promise<AdminUser[]> {
    return records((await this.#call("GET", "/admin/users")).users).map(userOf);
  }
  async createUser(email: string, password: string): Promise<void> {
    await this.#call("POST", "/admin/users", { email, password });
  }
  async resetPassword(userId: string, password: string): Promise<void> {
    await this.#call("POST", "/admin/users/password", { userId, password });
  }
  async setUserAdmin(userId: string, isAdmin: boolean): Promise<void> {
    await this.#call("POST", "/admin/users/admin", { userId, isAdmin });
  }
  async deleteUser(userId: string): Promise<void> {
    await this.#call("DELETE", `/admin/users/${segment(userId)}`);
  }
  async addAlias(userId: string, address: string): Promise<void> {
    await this.#call("POST", "/admin/users/alias", { userId, address });
  }
  async removeAlias(address: string): Promise<void> {
    await this.#call("POST", "/admin/users/alias/remove", { address });
  }

  // Groups and distribution lists
  async listGroups(): Promise<AdminGroup[]> {
    return records((await this.#call("GET", "/admin/groups")).groups).map(groupOf);
  }
  async createGroup(name: string): Promise<string> {
    return text((await this.#call("POST", "/admin/groups", { name })).id);
  }
  async renameGroup(groupId: string, name: string): Promise<void> {
    await this.#call("POST", "/admin/groups/name", { groupId, name });
  }
  /** Sets the list address; without one, the group stops being a list. */
  async setGroupAddress(groupId: string, address?: string): Promise<void> {
    await this.#call(
      "POST",
      "/admin/groups/address",
      address === undefined ? { groupId } : { groupId, address },
    );
  }
  async addGroupMember(groupId: string, userId: string): Promise<void> {
    await this.#call("POST", "/admin/groups/members", { groupId, userId });
  }
  async removeGroupMember(groupId: string, userId: string): Promise<void> {
    await this.#call("POST", "/admin/groups/members/remove", { groupId, userId });
  }
  async deleteGroup(groupId: string): Promise<void> {
    await this.#call("DELETE", `/admin/groups/${segment(groupId)}`);
  }

  // Mailbox delegation
  async listDelegates(ownerId: string): Promise<Delegate[]> {
    return records((await this.#call("GET", `/admin/delegates/${segment(ownerId)}`)).delegates).map(
      delegateOf,
    );
  }
  /** Grants access, replacing the delegate's whole grant on that mailbox. */
  async grantDelegate(grant: DelegateGrant): Promise<void> {
    await this.#call("POST", "/admin/delegates", grant);
  }
  async revokeDelegate(ownerId: string, delegateId: string): Promise<void> {
    await this.#call("POST", "/admin/delegates/remove", { ownerId, delegateId });
  }
  async adminUserMailboxes(userId: string): Promise<MailboxRef[]> {
    const answer = await this.#call("GET", `/admin/users/${segment(userId)}/mailboxes`);
    return records(answer.mailboxes).map((m) => ({
      id: text(m.id),
      name: text(m.name),
      role: orNull(m.role),
    }));
  }

  // Domains and their DKIM keys
  async adminListDomains(): Promise<AdminDomain[]> {
    return records((await this.#call("GET", "/admin/domains")).domains).map(domainOf);
  }
  async adminCreateDomain(domain: string): Promise<void> {
    await this.#call("POST", "/admin/domains", { domain });
  }
  /** Looks the ownership record up now; true when it was found. */
  async adminVerifyDomain(domain: string): Promise<boolean> {
    return (await this.#call("POST", "/admin/domains/verify", { domain })).verified === true;
  }
  async adminDeleteDomain(domain: string): Promise<void> {
    await this.#call("POST", "/admin/domains/delete", { domain });
  }
  async adminRotateDkim(domain: string): Promise<void> {
    await this.#call("POST", "/admin/domains/dkim/rotate", { domain });
  }

  // Deliverability and the audit log
  async securityChecks(): Promise<SecurityReport> {
    const answer = await this.#call("GET", "/admin/security/checks");
    return { domain: text(answer.domain), checks: records(answer.checks).map(checkOf) };
  }
  /** One page of the audit log: the newest entries, or those older than `older`. */
  async adminAuditLog(limit: number, older?: string): Promise<AuditPage> {
    const query = new URLSearchParams({ limit: String(limit) });
    if (older !== undefined) query.set("before", older);
    const answer = await this.#call("GET", `/admin/audit?${query.toString()}`);
    const next = answer.nextCursor;
    return {
      entries: records(answer.entries).map(auditEntryOf),
      older: typeof next === "string" && next !== "" ? next : null,
    };
  }

  // AI providers
  async listProviders(): Promise<AiProvider[]> {
    return records((await this.#call("GET", "/admin/ai/providers")).providers).map(providerOf);
  }
  async upsertProvider(record: AiProviderRecord): Promise<void> {
    await this.#call("POST", "/admin/ai/providers", record);
  }
  async setDefaultProvider(id: string): Promise<void> {
    await this.#call("POST", "/admin/ai/providers/default", { id });
  }
  async deleteProvider(id: string): Promise<void> {
    await this.#call("DELETE", `/admin/ai/providers/${segment(id)}`);
  }
  /**
   * Asks the server to reach the endpoint. The key goes only when typed; naming the saved
   * provider (`id`) lets the server use its stored key, and `kind` chooses the protocol.
   */
  async testConnection(
    baseUrl: string,
    apiKey?: string,
    provider?: { id?: string; kind?: string },
  ): Promise<ConnectionTest> {
    const body: Record<string, string> = { baseUrl };
    if (apiKey) body.apiKey = apiKey;
    if (provider?.id) body.id = provider.id;
    if (provider?.kind) body.kind = provider.kind;
    const answer = await this.#call("POST", "/admin/ai/test", body);
    return { ok: answer.ok === true, models: count(answer.models) };
  }
}
