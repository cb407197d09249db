// The domains page: the organisation's mail domains with the DNS records to publish (the
// ownership record until a domain is verified, then its DKIM record), registration, verification,
// DKIM rotation and removal. The server makes every record and does the lookups; after each action
// the list is read again, so the rows show what the server holds.
import { CheckCircle2, Clock, Plus, Trash2 } from "lucide-react";
import { useCallback, useState, type FormEvent } from "react";
import { useTexts } from "../../i18n/locale-store";
import { Button } from "../../kit/Button";
import { ConsolePage, type ConsolePageState } from "../../kit/ConsolePage";
import { FailureNote } from "../../kit/FailureNote";
import { IconButton } from "../../kit/IconButton";
import { Spinner } from "../../kit/Spinner";
import { detailOf, type AdminApi, type AdminDomain, type DnsRecord } from "../adminApi";
import type { Confirm } from "../AdminConsole";
import { useServerList } from "../useServerList";
import "../../kit/Form.css";
import "./domains.css";

export type DomainsApi = Pick<
  AdminApi,
  | "adminListDomains"
  | "adminCreateDomain"
  | "adminVerifyDomain"
  | "adminRotateDkim"
  | "adminDeleteDomain"
>;

export interface DomainsPageProps {
  api: DomainsApi;
  confirm: Confirm;
}

type Message = { text: string; tone: "info" | "error"; detail?: string } | null;

/** The record a row shows: the ownership proof until verified, then the DKIM key. */
export function shownRecord(
  domain: AdminDomain,
): { kind: "ownership" | "dkim"; record: DnsRecord } | null {
  if (!domain.verified) return { kind: "ownership", record: domain.verifyRecord };
  if (domain.dkim) return { kind: "dkim", record: domain.dkim };
  return null;
}

export function DomainsPage({ api, confirm }: DomainsPageProps) {
  const t = useTexts();
  const load = useCallback(() => api.adminListDomains(), [api]);
  const domains = useServerList(load);
  const [adding, setAdding] = useState(false);
  const [typed, setTyped] = useState("");
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<Message>(null);

  const register = async (event?: FormEvent) => {
    event?.preventDefault();
    if (busy) return;
    if (!typed.includes(".")) {
      setMessage({ text: t.domainInvalid, tone: "error" });
      return;
    }
    setBusy(true);
    setMessage(null);
    try {
      await api.adminCreateDomain(typed.trim().toLowerCase());
      setTyped("");
      setAdding(false);
      void domains.reload();
    } catch (failure) {
      setMessage({ text: t.domainCreateError, tone: "error", detail: detailOf(failure) });
    }
    setBusy(false);
  };

  const verify = async (domain: string) => {
    setMessage(null);
    try {
      const verified = await api.adminVerifyDomain(domain);
      setMessage({
        text: verified ? t.domainVerifiedOk(domain) : t.domainVerifyPending(domain),
        tone: "info",
      });
    } catch (failure) {
      setMessage({ text: t.domainActionError, tone: "error", detail: detailOf(failure) });
    }
    await domains.reload();
  };

  const rotate = async (domain: string) => {
    if (!confirm(t.dkimRotateConfirm(domain))) return;
    setMessage(null);
    try {
      await api.adminRotateDkim(domain);
      setMessage({ text: t.dkimRotated(domain), tone: "info" });
    } catch (failure) {
      setMessage({ text: t.domainActionError, tone: "error", detail: detailOf(failure) });
    }
    await domains.reload();
  };

  const remove = async (domain: string) => {
    if (!confirm(t.domainDeleteConfirm(domain))) return;
    setMessage(null);
    try {
      await api.adminDeleteDomain(domain);
    } catch (failure) {
      // A refused removal says so: the reloaded list alone would look like nothing happened.
      setMessage({ text: t.domainActionError, tone: "error", detail: detailOf(failure) });
    }
    await domains.reload();
  };

  const list = domains.data;
  const state: ConsolePageState =
    list === null
      ? domains.failure
        ? {
            kind: "failed",
            text: t.adminDomainsError,
            detail: domains.failure.detail,
            onRetry: () => void domains.reload(),
          }
        : { kind: "loading" }
      : list.length === 0 && !adding
        ? { kind: "empty", text: t.adminDomainsEmpty }
        : { kind: "ready" };

  return (
    <ConsolePage
      title={t.adminDomains}
      intro={t.adminDomainsIntro}
      action={
        <Button icon={Plus} aria-expanded={adding} onClick={() => setAdding((open) => !open)}>
          {t.adminAddDomain}
        </Button>
      }
      state={state}
      notice={
        <>
          {adding && (
            <form className="admin-domain-form" onSubmit={(e) => void register(e)}>
              <label className="kit-field admin-domain-field">
                {t.domainName}
                <input
                  autoFocus
                  value={typed}
                  placeholder={t.domainPlaceholder}
                  autoComplete="off"
                  spellCheck={false}
                  onChange={(e) => setTyped(e.target.value)}
                />
              </label>
              <Button type="submit" disabled={busy}>
                {busy && (
                  <span aria-hidden className="admin-button-spinner">
                    <Spinner size={14} />
                  </span>
                )}
                {t.domainRegister}
              </Button>
            </form>
          )}
          {message &&
            (message.tone === "error" ? (
              <FailureNote text={message.text} detail={message.detail} />
            ) : (
              <p className="admin-domain-message" role="status">
                {message.text}
              </p>
            ))}
        </>
      }
    >
      <ul className="admin-rows" aria-label={t.adminDomains}>
        {(list ?? []).map((domain) => {
          const shown = shownRecord(domain);
          return (
            <li key={domain.domain} className="admin-row admin-domain-row">
              <span
                className={`admin-row-icon admin-domain-icon admin-domain-icon--${domain.verified ? "pass" : "warn"}`}
              >
                {domain.verified ? (
                  <CheckCircle2 size={18} aria-hidden />
                ) : (
                  <Clock size={18} aria-hidden />
                )}
              </span>
              <div className="admin-row-main">
                <div className="admin-row-title">
                  <strong className="admin-row-name" title={domain.domain}>
                    {domain.domain}
                  </strong>
                  <span
                    className={`admin-domain-badge admin-domain-badge--${domain.verified ? "pass" : "warn"}`}
                  >
                    {domain.verified ? t.domainVerified : t.domainUnverified}
                  </span>
                </div>
                {shown && (
                  <div className="admin-row-sub admin-domain-record">
                    {shown.kind === "ownership"
                      ? t.domainPublishIntro(domain.domain)
                      : t.dkimPublish}
                    {" — "}
                    <code>{shown.record.name}</code>
                    {" TXT = "}
                    <code>{shown.record.value}</code>
                  </div>
                )}
              </div>
              <div className="admin-row-actions">
                {!domain.verified && (
                  <Button
                    variant="ghost"
                    size="sm"
                    aria-label={`${t.domainVerify} ${domain.domain}`}
                    onClick={() => void verify(domain.domain)}
                  >
                    {t.domainVerify}
                  </Button>
                )}
                {domain.verified && domain.dkim && (
                  <Button
                    variant="ghost"
                    size="sm"
                    aria-label={`${t.dkimRotate} ${domain.domain}`}
                    onClick={() => void rotate(domain.domain)}
                  >
                    {t.dkimRotate}
                  </Button>
                )}
                <IconButton
                  label={`${t.domainDelete} ${domain.domain}`}
                  icon={Trash2}
                  size="sm"
                  onClick={() => void remove(domain.domain)}
                />
              </div>
            </li>
          );
        })}
      </ul>
    </ConsolePage>
  );
}
