// The security page: the live deliverability checks of the organisation's mail domain as the
// server runs them, one row per check with its verdict and what to do. A new run keeps the last
// report on screen until its answer arrives, and also after it failed.
import { AlertTriangle, CheckCircle2, RefreshCw, XCircle } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import type { Texts } from "../../i18n/en";
import { useTexts } from "../../i18n/locale-store";
import { Button } from "../../kit/Button";
import { ConsolePage, type ConsolePageState } from "../../kit/ConsolePage";
import { FailureNote } from "../../kit/FailureNote";
import type { Icon } from "../../kit/Icon";
import { Spinner } from "../../kit/Spinner";
import { detailOf, type AdminApi, type CheckStatus, type SecurityReport } from "../adminApi";
import "../domains/domains.css";

export const STATUS_LOOK: Record<CheckStatus, { Glyph: Icon; badge: (t: Texts) => string }> = {
  pass: { Glyph: CheckCircle2, badge: (t) => t.securityPass },
  warn: { Glyph: AlertTriangle, badge: (t) => t.securityWarn },
  fail: { Glyph: XCircle, badge: (t) => t.securityFail },
};

/** The language of the texts the server writes into its check results. */
const SERVER_LANG = "en";

export function SecurityPage({ api }: { api: Pick<AdminApi, "securityChecks"> }) {
  const t = useTexts();
  const [report, setReport] = useState<SecurityReport | null>(null);
  const [running, setRunning] = useState(true);
  const [failure, setFailure] = useState<{ detail?: string } | null>(null);
  // Counts runs; an answer applies only while its run is still the newest.
  const [runs] = useState(() => ({ generation: 0 }));

  const run = useCallback(() => {
    const mine = ++runs.generation;
    setRunning(true);
    setFailure(null);
    api.securityChecks().then(
      (result) => {
        if (runs.generation !== mine) return;
        setReport(result);
        setRunning(false);
      },
      (error: unknown) => {
        if (runs.generation !== mine) return;
        setFailure({ detail: detailOf(error) });
        setRunning(false);
      },
    );
  }, [api, runs]);

  useEffect(() => {
    run();
    return () => {
      runs.generation++;
    };
  }, [run, runs]);

  const state: ConsolePageState =
    report === null && failure
      ? { kind: "failed", text: t.securityError, detail: failure.detail, onRetry: run }
      : { kind: "ready" };

  return (
    <ConsolePage
      title={t.adminSecurity}
      intro={t.adminSecurityIntro}
      action={
        <Button
          variant="ghost"
          icon={running ? undefined : RefreshCw}
          disabled={running}
          onClick={run}
        >
          {running && (
            <span aria-hidden className="admin-button-spinner">
              <Spinner size={14} />
            </span>
          )}
          {t.securityRecheck}
        </Button>
      }
      state={state}
      notice={
        report !== null &&
        failure && (
          <div className="admin-reload-failed">
            <FailureNote text={t.securityError} detail={failure.detail} />
            <Button variant="ghost" size="sm" onClick={run}>
              {t.adminTryAgain}
            </Button>
          </div>
        )
      }
    >
      {report === null && running && (
        <div className="admin-security-running">
          <Spinner size={18} />
          <span>{t.securityChecking}</span>
        </div>
      )}
      {report !== null && (
        <>
          <p className="admin-security-for">{t.securityFor(report.domain)}</p>
          <ul className="admin-rows" aria-label={t.securityFor(report.domain)}>
            {report.checks.map((check) => {
              const look = STATUS_LOOK[check.status];
              return (
                <li
                  key={check.key}
                  className="admin-row admin-security-row"
                  data-check={check.key}
                  data-status={check.status}
                >
                  <span
                    className={`admin-row-icon admin-domain-icon admin-domain-icon--${check.status}`}
                  >
                    <look.Glyph size={18} aria-hidden />
                  </span>
                  <div className="admin-row-main">
                    <div className="admin-row-title">
                      {/* The server words each check in English; marked so that a reader
                          in another language hears it pronounced as English. */}
                      <strong className="admin-row-name" title={check.title} lang={SERVER_LANG}>
                        {check.title}
                      </strong>
                      <span className={`admin-domain-badge admin-domain-badge--${check.status}`}>
                        {look.badge(t)}
                      </span>
                    </div>
                    <div className="admin-row-sub" lang={SERVER_LANG}>
                      {check.detail}
                    </div>
                  </div>
                </li>
              );
            })}
          </ul>
        </>
      )}
    </ConsolePage>
  );
}
