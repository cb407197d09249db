// The mail import dialog: where the mail is, the account's address and password, then the import
// with its progress, which the user may cancel.
import { Download, X } from "lucide-react";
import { useEffect, useRef, useState, type FormEvent } from "react";
import { useWorkspace } from "../api/WorkspaceProvider";
import { useTexts } from "../i18n/locale-store";
import { Button } from "../kit/Button";
import { DialogFrame } from "../kit/DialogFrame";
import { IconButton } from "../kit/IconButton";
import { cancelImport, importImap, importStatus, type ImportStatus } from "./importApi";
import { PROVIDERS, choose, initialForm, requestFrom, type ImportForm } from "./importForm";
import "../kit/Form.css";
import "./imports.css";

export interface ImportDialogProps {
  onClose: () => void;
}

/** How often the running import's progress is read. */
const PROGRESS_INTERVAL_MS = 1000;

export function ImportDialog({ onClose }: ImportDialogProps) {
  const t = useTexts();
  const { client } = useWorkspace();
  const [form, setForm] = useState<ImportForm>(initialForm);
  const [running, setRunning] = useState(false);
  const [progress, setProgress] = useState<ImportStatus | null>(null);
  const [note, setNote] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    if (!running) return;
    const timer = setInterval(() => {
      importStatus(client)
        .then((status) => {
          if (mounted.current && status.state === "running") setProgress(status);
        })
        .catch(() => undefined);
    }, PROGRESS_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [running, client]);

  const start = async (event: FormEvent) => {
    event.preventDefault();
    if (running) return;
    setError(null);
    setNote(null);
    const request = requestFrom(form);
    if (!request) {
      setError(t.importNeedsFields);
      return;
    }
    setRunning(true);
    setProgress(null);
    try {
      const result = await importImap(client, request);
      if (!mounted.current) return;
      setNote(t.importDone(result.imported, result.skipped));
      setForm((f) => ({ ...f, password: "" }));
    } catch (failure) {
      if (mounted.current) setError(failure instanceof Error ? failure.message : String(failure));
    } finally {
      if (mounted.current) {
        setRunning(false);
        setProgress(null);
      }
    }
  };

  const labels = {
    gmail: t.importProviderGmail,
    outlook: t.importProviderOutlook,
    other: t.importProviderOther,
  };

  return (
    <DialogFrame
      title={t.importTitle}
      className="imports-dialog"
      onClose={onClose}
      actions={<IconButton label={t.importClose} icon={X} size="sm" onClick={onClose} />}
    >
      <form className="kit-form imports-form" onSubmit={start}>
        <p className="imports-intro">{t.importIntro}</p>
        <div className="imports-providers" role="radiogroup" aria-label={t.importProvider}>
          {PROVIDERS.map((p) => (
            <button
              key={p.key}
              type="button"
              role="radio"
              aria-checked={form.provider === p.key}
              className={`imports-provider${form.provider === p.key ? " imports-provider--on" : ""}`}
              onClick={() => setForm((f) => choose(f, p.key))}
            >
              {labels[p.key]}
            </button>
          ))}
        </div>
        {form.provider === "other" && (
          <div className="imports-server">
            <label className="kit-field imports-server-host">
              <span>{t.importServer}</span>
              <input
                value={form.server}
                placeholder="imap.example.com"
                autoComplete="off"
                onChange={(e) => setForm((f) => ({ ...f, server: e.target.value }))}
              />
            </label>
            <label className="kit-field imports-server-port">
              <span>{t.importPort}</span>
              <input
                value={form.port}
                inputMode="numeric"
                onChange={(e) => setForm((f) => ({ ...f, port: e.target.value }))}
              />
            </label>
          </div>
        )}
        <label className="kit-field">
          <span>{t.importEmail}</span>
          <input
            type="email"
            value={form.email}
            placeholder="you@gmail.com"
            autoComplete="username"
            onChange={(e) => setForm((f) => ({ ...f, email: e.target.value }))}
          />
        </label>
        <label className="kit-field">
          <span>{t.importPassword}</span>
          <input
            type="password"
            value={form.password}
            autoComplete="off"
            onChange={(e) => setForm((f) => ({ ...f, password: e.target.value }))}
          />
        </label>
        {form.provider !== "other" && <p className="imports-hint">{t.importAppPasswordHint}</p>}
        {error && (
          <p className="kit-form-error" role="alert">
            {error}
          </p>
        )}
        {note && (
          <p className="imports-note" role="status">
            {note}
          </p>
        )}
        {running && progress && progress.total > 0 && (
          <div className="imports-progress">
            <progress max={progress.total} value={progress.done} />
            <span role="status">{t.importProgress(progress.done, progress.total)}</span>
          </div>
        )}
        <div className="kit-form-actions">
          {running && (
            <Button
              variant="ghost"
              size="sm"
              onClick={() => void cancelImport(client).catch(() => undefined)}
            >
              {t.importCancel}
            </Button>
          )}
          <span className="kit-form-actions-gap" />
          <Button variant="ghost" size="sm" disabled={running} onClick={onClose}>
            {t.importClose}
          </Button>
          <Button variant="primary" size="sm" type="submit" icon={Download} disabled={running}>
            {running ? t.importRunning : t.importStart}
          </Button>
        </div>
      </form>
    </DialogFrame>
  );
}

export default ImportDialog;
