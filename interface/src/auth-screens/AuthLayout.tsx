import { Eye, EyeOff } from "lucide-react";
import { useState, type InputHTMLAttributes, type ReactNode } from "react";
import { Logo } from "../kit/Logo";
import { useTexts } from "../i18n/locale-store";
import { Spinner } from "../kit/Spinner";
import "./auth-screens.css";

export interface BrandTexts {
  headline: string;
  subtitle: string;
  badge: string;
}

/** The brand column beside the forms (hidden in narrow windows). */
export function BrandPanel({ headline, subtitle, badge }: BrandTexts) {
  return (
    <aside className="auth-brand" data-testid="brand-panel">
      <Logo size={40} wordmark onDark />
      <div className="auth-brand-middle">
        <h2 className="auth-brand-headline">{headline}</h2>
        <p className="auth-brand-subtitle">{subtitle}</p>
      </div>
      <p className="auth-brand-badge">
        <span className="auth-brand-dot" aria-hidden />
        {badge}
      </p>
    </aside>
  );
}

/** The two-column page of the public screens: brand column, then the centred form. */
export function AuthLayout({ brand, children }: { brand: BrandTexts; children: ReactNode }) {
  return (
    <div className="auth-page">
      <BrandPanel {...brand} />
      <main className="auth-form-column">
        <div className="auth-form-box">{children}</div>
      </main>
    </div>
  );
}

/** The form's error line, announced as an alert. */
export function ErrorLine({ text }: { text: string | null }) {
  if (!text) return null;
  return (
    <p className="auth-error" role="alert">
      {text}
    </p>
  );
}

/** The content of a busy-aware submit button. */
export function BusyLabel({
  busy,
  idle,
  working,
}: {
  busy: boolean;
  idle: string;
  working: string;
}) {
  if (!busy) return <>{idle}</>;
  return (
    <>
      <Spinner size={16} label={working} />
      {working}
    </>
  );
}

export interface FieldProps {
  label: string;
  /** The id of the control the label names. */
  htmlFor: string;
  hint?: string;
  children: ReactNode;
}

export function Field({ label, htmlFor, hint, children }: FieldProps) {
  return (
    <div className="auth-field">
      <label className="auth-field-label" htmlFor={htmlFor}>
        {label}
      </label>
      {children}
      {hint && <span className="auth-field-hint">{hint}</span>}
    </div>
  );
}

/** A password field with a reveal button. */
export function PasswordInput(props: Omit<InputHTMLAttributes<HTMLInputElement>, "type">) {
  const t = useTexts();
  const [shown, setShown] = useState(false);
  return (
    <span className="auth-password">
      <input {...props} className="auth-input" type={shown ? "text" : "password"} />
      <button
        type="button"
        className="auth-reveal"
        aria-label={shown ? t.hidePassword : t.showPassword}
        aria-pressed={shown}
        onClick={() => setShown((value) => !value)}
      >
        {shown ? <EyeOff size={16} aria-hidden /> : <Eye size={16} aria-hidden />}
      </button>
    </span>
  );
}
