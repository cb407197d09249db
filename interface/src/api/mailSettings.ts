// The signed-in user's mail settings, filter rules and mailbox sharing, over the server's JSON
// endpoints. A non-2xx answer fails with "admin N" ("filters N" for the filter rules); an answer
// of the "/settings/", "/admin/" and "/jmap/delegates" paths must carry a JSON body.
import type { JmapEngine } from "./core";
import { JmapError } from "./jmapError";

/**
 * The window event the settings dialog fires after saving, so that screens holding the
 * signature or footer (the mail screen's new messages) read them again.
 */
export const MAIL_SETTINGS_SAVED = "corvane:mail-settings-saved";

export interface OutOfOffice {
  enabled: boolean;
  subject: string;
  message: string;
}

export interface MailSettings {
  /** HTML */
  signature: string;
  /** HTML: the tenant's footer under every user's outgoing mail */
  orgFooter: string;
  outOfOffice: OutOfOffice;
}

export type FilterField = "from" | "to" | "cc" | "subject";
export type FilterOp = "contains" | "is";

export interface FilterCondition {
  field: FilterField;
  op: FilterOp;
  value: string;
}

export type FilterAction =
  | { type: "fileInto"; mailbox: string }
  | { type: "markRead" }
  | { type: "star" }
  | { type: "delete" };

export interface FilterRule {
  id: string;
  name: string;
  match: "all" | "any";
  conditions: FilterCondition[];
  actions: FilterAction[];
  enabled: boolean;
}

export type SendMode = "none" | "as" | "on_behalf";

export interface Delegate {
  /** the delegate's user id */
  id: string;
  email: string;
  canWrite: boolean;
  sendMode: SendMode;
  /** the owner's mailbox ids; empty means the whole mailbox */
  folders: string[];
}

export interface ShareRequest {
  email: string;
  canWrite: boolean;
  sendMode: SendMode;
  folders: string[];
}

/** Reads a JSON body; a missing or unreadable one fails like the parser does. */
async function jsonOf(res: Response): Promise<Record<string, unknown>> {
  const parsed: unknown = await res.json();
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) {
    throw new JmapError("invalid response");
  }
  return parsed as Record<string, unknown>;
}

async function admin(
  engine: JmapEngine,
  method: string,
  path: string,
  body?: unknown,
): Promise<Record<string, unknown>> {
  return jsonOf(await engine.sendJson(method, path, body, "admin"));
}

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

export async function mailSettings(engine: JmapEngine): Promise<MailSettings> {
  const answer = await admin(engine, "GET", "/settings/mail");
  const ooo = (answer.outOfOffice ?? {}) as Record<string, unknown>;
  return {
    signature: text(answer.signature),
    orgFooter: text(answer.orgFooter),
    outOfOffice: {
      enabled: ooo.enabled === true,
      subject: text(ooo.subject),
      message: text(ooo.message),
    },
  };
}

export async function setSignature(engine: JmapEngine, signature: string): Promise<void> {
  await admin(engine, "POST", "/settings/signature", { signature });
}

export async function setOutOfOffice(
  engine: JmapEngine,
  enabled: boolean,
  subject: string,
  message: string,
): Promise<void> {
  await admin(engine, "POST", "/settings/out-of-office", { enabled, subject, message });
}

/** The language of the mail the server writes for the user (invitations and their answers). */
export async function setMailLanguage(engine: JmapEngine, language: string): Promise<void> {
  if (!(await engine.hasVendorMail())) return;
  await admin(engine, "POST", "/settings/language", { language });
}

export async function setOrgFooter(engine: JmapEngine, footer: string): Promise<void> {
  await admin(engine, "POST", "/admin/org-footer", { footer });
}

function rulesOf(answer: Record<string, unknown>): FilterRule[] {
  return Array.isArray(answer.rules) ? (answer.rules as FilterRule[]) : [];
}

export async function filters(engine: JmapEngine): Promise<FilterRule[]> {
  return rulesOf(await jsonOf(await engine.sendJson("GET", "/filters", undefined, "filters")));
}

/** Stores the whole list; the answer is the list as the server stored it. */
export async function saveFilters(engine: JmapEngine, rules: FilterRule[]): Promise<FilterRule[]> {
  return rulesOf(await jsonOf(await engine.sendJson("PUT", "/filters", { rules }, "filters")));
}

export async function myDelegates(engine: JmapEngine): Promise<Delegate[]> {
  const answer = await admin(engine, "GET", "/jmap/delegates");
  return Array.isArray(answer.delegates) ? (answer.delegates as Delegate[]) : [];
}

export async function shareMyMailbox(engine: JmapEngine, request: ShareRequest): Promise<void> {
  await admin(engine, "POST", "/jmap/delegates", request);
}

export async function unshareMyMailbox(engine: JmapEngine, delegateId: string): Promise<void> {
  await admin(engine, "POST", "/jmap/delegates/remove", { delegateId });
}
