// The page pattern of the administration console: a centred column with a header (title, intro
// and the page's action) over the page's state: loading, failed, empty or its content.
import type { ReactNode } from "react";
import { useTexts } from "../i18n/locale-store";
import { Button } from "./Button";
import { FailureNote } from "./FailureNote";
import { Spinner } from "./Spinner";
import "./ConsolePage.css";

export type ConsolePageState =
  | { kind: "loading" }
  | { kind: "failed"; text: string; detail?: string; onRetry: () => void }
  | { kind: "empty"; text?: string }
  | { kind: "ready" };

export interface ConsolePageProps {
  title: string;
  intro: string;
  /** The page's action at the right of the header. */
  action?: ReactNode;
  state: ConsolePageState;
  /** Shown above the content in every state but loading: a failed action's note, for instance. */
  notice?: ReactNode;
  children?: ReactNode;
}

export function ConsolePage({ title, intro, action, state, notice, children }: ConsolePageProps) {
  const t = useTexts();
  return (
    <section className="kit-console-page" aria-labelledby="kit-console-page-title">
      <header className="kit-console-page-header">
        <div className="kit-console-page-heading">
          <h1 id="kit-console-page-title">{title}</h1>
          <p>{intro}</p>
        </div>
        {action && <div className="kit-console-page-action">{action}</div>}
      </header>
      {state.kind !== "loading" && notice}
      {state.kind === "loading" && (
        <div className="kit-console-page-loading">
          <Spinner size={22} label={t.adminLoading} />
        </div>
      )}
      {state.kind === "failed" && (
        <div className="kit-console-page-failed">
          <FailureNote text={state.text} detail={state.detail} />
          <Button variant="ghost" size="sm" onClick={state.onRetry}>
            {t.adminTryAgain}
          </Button>
        </div>
      )}
      {state.kind === "empty" && state.text && (
        <p className="kit-console-page-empty">{state.text}</p>
      )}
      {state.kind === "ready" && children}
    </section>
  );
}
