import { ArrowLeft, Lock } from "lucide-react";
import { useEffect, useState, type FormEvent } from "react";
import { useTexts } from "../i18n/locale-store";
import { Button } from "../kit/Button";
import { BusyLabel, ErrorLine } from "./AuthLayout";
import { CodeInput } from "./CodeInput";
import "./auth-screens.css";

export interface TwoFactorPromptProps {
  error: string | null;
  busy: boolean;
  /** Called with the trimmed code (an authenticator or a recovery code). */
  onSubmit: (code: string) => void;
  onBack: () => void;
}

/** Asks for the second factor after a correct password. */
export function TwoFactorPrompt({ error, busy, onSubmit, onBack }: TwoFactorPromptProps) {
  const t = useTexts();
  const [mode, setMode] = useState<"totp" | "recovery">("totp");
  const [code, setCode] = useState("");
  const [attempt, setAttempt] = useState(0);
  const trimmed = code.trim();

  // A rejected authenticator code is cleared, so the next one can be typed from the first box
  // (six old digits would otherwise complete the code again at the first keystroke).
  useEffect(() => {
    if (error === null || mode !== "totp") return;
    setCode("");
    setAttempt((n) => n + 1);
  }, [error, mode]);

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (busy || trimmed === "") return;
    onSubmit(trimmed);
  };

  return (
    <div className="auth-twofactor-page">
      <form className="auth-twofactor-card" onSubmit={submit}>
        <span className="auth-lock-badge">
          <Lock size={20} aria-hidden />
        </span>
        <h1 className="auth-heading">{t.twoFactorTitle}</h1>
        <p className="auth-subtitle">
          {mode === "totp" ? t.twoFactorSubtitle : t.twoFactorRecoverySubtitle}
        </p>
        {mode === "totp" ? (
          <CodeInput
            key={attempt}
            autoFocus
            length={6}
            value={code}
            onChange={setCode}
            onComplete={(value) => {
              if (!busy) onSubmit(value.trim());
            }}
            disabled={busy}
            label={t.twoFactorCodeLabel}
          />
        ) : (
          <input
            className="auth-input"
            autoFocus
            autoComplete="one-time-code"
            placeholder={t.recoveryPlaceholder}
            aria-label={t.recoveryCodeLabel}
            value={code}
            disabled={busy}
            onChange={(event) => setCode(event.target.value)}
          />
        )}
        <ErrorLine text={error} />
        <Button type="submit" block disabled={busy || trimmed === ""}>
          <BusyLabel busy={busy} idle={t.verify} working={t.verifying} />
        </Button>
        <button
          type="button"
          className="auth-link-button"
          onClick={() => {
            setMode(mode === "totp" ? "recovery" : "totp");
            setCode("");
          }}
        >
          {mode === "totp" ? t.useRecoveryCode : t.useAuthenticator}
        </button>
        <button type="button" className="auth-link-button auth-back" onClick={onBack}>
          <ArrowLeft size={14} aria-hidden />
          {t.backToSignIn}
        </button>
      </form>
    </div>
  );
}
