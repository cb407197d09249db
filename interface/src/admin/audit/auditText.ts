// How an audit entry reads: the action's text (or its code when it has none) and the time.
import type { Texts } from "../../i18n/en";
import { formatSize } from "../../kit/formatSize";

const ACTION_TEXTS: Record<string, (t: Texts) => string> = {
  "user.create": (t) => t.auditUserCreate,
  "user.delete": (t) => t.auditUserDelete,
  "user.admin": (t) => t.auditUserAdmin,
  "alias.add": (t) => t.auditAliasAdd,
  "alias.remove": (t) => t.auditAliasRemove,
  "group.create": (t) => t.auditGroupCreate,
  "group.delete": (t) => t.auditGroupDelete,
  "group.address": (t) => t.auditGroupAddress,
  "domain.register": (t) => t.auditDomainRegister,
  "domain.verify": (t) => t.auditDomainVerify,
  "domain.delete": (t) => t.auditDomainDelete,
  "tenant.create": (t) => t.auditTenantCreate,
  "tenant.status": (t) => t.auditTenantStatus,
  "tenant.quota": (t) => t.auditTenantQuota,
  // The server's codes for the other administrative actions.
  "user.password": (t) => t.auditUserPassword,
  "group.rename": (t) => t.auditGroupRename,
  "group.member.add": (t) => t.auditGroupMemberAdd,
  "group.member.remove": (t) => t.auditGroupMemberRemove,
  "delegate.grant": (t) => t.auditDelegateGrant,
  "delegate.remove": (t) => t.auditDelegateRemove,
  "ai.provider.save": (t) => t.auditAiProviderSave,
  "ai.provider.default": (t) => t.auditAiProviderDefault,
  "ai.provider.delete": (t) => t.auditAiProviderDelete,
};

export function actionText(action: string, t: Texts): string {
  return Object.hasOwn(ACTION_TEXTS, action) ? ACTION_TEXTS[action](t) : action;
}

// The server keeps a detail as data; these read it in the reader's language.
// A detail of another shape (older entries, other servers) is shown as it is.
const DETAIL_TEXTS: Record<string, (detail: string, t: Texts, locale: string) => string | null> = {
  "user.admin": (detail, t) =>
    detail === "granted" ? t.auditAdminGranted : detail === "revoked" ? t.auditAdminRevoked : null,
  "user.delete": (detail, t, locale) => {
    const usage = /^messages=(\d+) bytes=(\d+)$/.exec(detail);
    return usage
      ? t.auditRemovedUsage(Number(usage[1]), formatSize(Number(usage[2]), locale))
      : null;
  },
  "group.rename": (detail, t) => t.auditFormerName(detail),
};

export function detailText(action: string, detail: string, t: Texts, locale: string): string {
  const read = Object.hasOwn(DETAIL_TEXTS, action) ? DETAIL_TEXTS[action] : null;
  return read?.(detail, t, locale) ?? detail;
}

/** `at` as a local date and time in `locale`; a text that is no date is shown as it is. */
export function auditTime(at: string, locale: string, timeZone?: string): string {
  const when = new Date(at);
  if (at.trim() === "" || Number.isNaN(when.getTime())) return at;
  return new Intl.DateTimeFormat(locale, {
    dateStyle: "medium",
    timeStyle: "short",
    timeZone,
  }).format(when);
}
