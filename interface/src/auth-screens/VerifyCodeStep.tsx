import { useId, type FormEvent } from "react";
import { useTexts } from "../i18n/locale-store";
import { Button } from "../kit/Button";
import { BusyLabel, ErrorLine, Field, PasswordInput } from "./AuthLayout";
import "./auth-screens.css";

export function digitsOnly(text: string, max = 6): string {
  return text.replace(/\D/g, "").slice(0, max);
}

/** Whether a mailed code and a new password are complete enough to send. */
export function verifyReady(code: string, password: string): boolean {
  return code.trim().length >= 6 && password.length >= 8;
}

export interface VerifyCodeStepProps {
  heading: string;
  subtitle: string;
  passwordLabel: string;
  submitLabel: string;
  submittingLabel: string;
  code: string;
  password: string;
  busy: boolean;
  error: string | null;
  onCodeChange: (code: string) => void;
  onPasswordChange: (password: string) => void;
  /** Called only when not busy and the code and password are complete. */
  onSubmit: () => void;
  onResend: () => void;
}

/** The step that takes the mailed six-digit code together with a new password. */
export function VerifyCodeStep({
  heading,
  subtitle,
  passwordLabel,
  submitLabel,
  submittingLabel,
  code,
  password,
  busy,
  error,
  onCodeChange,
  onPasswordChange,
  onSubmit,
  onResend,
}: VerifyCodeStepProps) {
  const t = useTexts();
  const ids = useId();
  const ready = verifyReady(code, password);

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (busy || !ready) return;
    onSubmit();
  };

  return (
    <form className="auth-form" onSubmit={submit}>
      <h1 className="auth-heading">{heading}</h1>
      <p className="auth-subtitle">{subtitle}</p>
      <Field label={t.signupCodeLabel} htmlFor={`${ids}-code`}>
        <input
          id={`${ids}-code`}
          className="auth-input auth-input--code"
          inputMode="numeric"
          autoComplete="one-time-code"
          maxLength={6}
          autoFocus
          value={code}
          onChange={(event) => onCodeChange(digitsOnly(event.target.value))}
        />
      </Field>
      <Field label={passwordLabel} htmlFor={`${ids}-password`} hint={t.signupPasswordHint}>
        <PasswordInput
          id={`${ids}-password`}
          autoComplete="new-password"
          minLength={8}
          required
          value={password}
          onChange={(event) => onPasswordChange(event.target.value)}
        />
      </Field>
      <ErrorLine text={error} />
      <Button type="submit" block disabled={busy || !ready}>
        <BusyLabel busy={busy} idle={submitLabel} working={submittingLabel} />
      </Button>
      <button type="button" className="auth-link-button" disabled={busy} onClick={onResend}>
        {t.signupResend}
      </button>
    </form>
  );
}
