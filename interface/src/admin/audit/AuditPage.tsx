// The audit log: the organisation's administrative actions, newest first, as the server keeps
// them, a page at a time with a button for the older entries.
import { RefreshCw } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { useLocale, useTexts } from "../../i18n/locale-store";
import { Button } from "../../kit/Button";
import { ConsolePage, type ConsolePageState } from "../../kit/ConsolePage";
import { FailureNote } from "../../kit/FailureNote";
import { Spinner } from "../../kit/Spinner";
import { detailOf, type AdminApi, type AuditEntry } from "../adminApi";
import { actionText, auditTime, detailText } from "./auditText";

/** Entries asked for at a time. */
export const AUDIT_PAGE_SIZE = 50;

interface LogState {
  entries: AuditEntry[];
  /** where the older entries start; null when there are none */
  older: string | null;
}

export function AuditPage({ api }: { api: Pick<AdminApi, "adminAuditLog"> }) {
  const t = useTexts();
  const { language } = useLocale();
  const [log, setLog] = useState<LogState | null>(null);
  const [failure, setFailure] = useState<{ detail?: string } | null>(null);
  const [olderState, setOlderState] = useState<"idle" | "loading" | { detail?: string }>("idle");
  // Counts loads; an answer applies only while its load is still the newest.
  const [loads] = useState(() => ({ generation: 0 }));

  const load = useCallback(() => {
    const mine = ++loads.generation;
    setLog(null);
    setFailure(null);
    setOlderState("idle");
    api.adminAuditLog(AUDIT_PAGE_SIZE).then(
      (page) => {
        if (loads.generation === mine) setLog(page);
      },
      (error: unknown) => {
        if (loads.generation === mine) setFailure({ detail: detailOf(error) });
      },
    );
  }, [api, loads]);

  useEffect(() => {
    load();
    return () => {
      loads.generation++;
    };
  }, [load, loads]);

  const loadOlder = () => {
    if (!log || log.older === null || olderState === "loading") return;
    const mine = loads.generation;
    setOlderState("loading");
    api.adminAuditLog(AUDIT_PAGE_SIZE, log.older).then(
      (page) => {
        if (loads.generation !== mine) return;
        setLog((current) => {
          if (!current) return current;
          // An entry already shown (the log grew meanwhile) is not shown twice.
          const seen = new Set(current.entries.map((e) => e.id));
          return {
            entries: [...current.entries, ...page.entries.filter((e) => !seen.has(e.id))],
            older: page.older,
          };
        });
        setOlderState("idle");
      },
      (error: unknown) => {
        if (loads.generation === mine) setOlderState({ detail: detailOf(error) });
      },
    );
  };

  const state: ConsolePageState = failure
    ? { kind: "failed", text: t.adminAuditError, detail: failure.detail, onRetry: load }
    : log === null
      ? { kind: "loading" }
      : log.entries.length === 0
        ? { kind: "empty", text: t.adminAuditEmpty }
        : { kind: "ready" };

  return (
    <ConsolePage
      title={t.adminAudit}
      intro={t.adminAuditIntro}
      action={
        <Button variant="ghost" icon={RefreshCw} onClick={load}>
          {t.adminTryAgain}
        </Button>
      }
      state={state}
    >
      <ul className="admin-rows admin-audit" aria-label={t.adminAudit}>
        {(log?.entries ?? []).map((entry) => (
          <li key={entry.id} className="admin-row admin-audit-row">
            <div className="admin-row-main">
              <div className="admin-row-title">
                <strong className="admin-row-name">{actionText(entry.action, t)}</strong>
                {entry.target !== null && (
                  <span className="admin-pill" title={entry.target}>
                    {entry.target}
                  </span>
                )}
              </div>
              <div className="admin-row-sub">
                {[
                  t.auditBy(entry.actor ?? t.auditUnknownActor),
                  auditTime(entry.at, language),
                  ...(entry.detail !== null
                    ? [detailText(entry.action, entry.detail, t, language)]
                    : []),
                ].join(" · ")}
              </div>
            </div>
          </li>
        ))}
      </ul>
      {log && log.older !== null && (
        <div className="admin-more">
          {typeof olderState === "object" && (
            <FailureNote text={t.auditOlderError} detail={olderState.detail} />
          )}
          <Button variant="ghost" size="sm" disabled={olderState === "loading"} onClick={loadOlder}>
            {olderState === "loading" && (
              <span aria-hidden className="admin-button-spinner">
                <Spinner size={14} />
              </span>
            )}
            {t.auditOlder}
          </Button>
        </div>
      )}
    </ConsolePage>
  );
}
