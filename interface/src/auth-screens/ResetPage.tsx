import { useId, useState, type FormEvent } from "react";
import { Link, useNavigate } from "react-router-dom";
import type { ShellConfig } from "../frame/shellConfig";
import { useTexts } from "../i18n/locale-store";
import { Button } from "../kit/Button";
import { AuthLayout, BusyLabel, ErrorLine, Field, PasswordInput } from "./AuthLayout";
import { isNetworkFailure, postPublicJson } from "./publicApi";
import { digitsOnly } from "./SignUpPage";
import "./auth-screens.css";

export function ResetPage({ config }: { config: ShellConfig }) {
  const t = useTexts();
  const navigate = useNavigate();
  const ids = useId();
  const [step, setStep] = useState<"request" | "verify" | "done">("request");
  const [address, setAddress] = useState("");
  const [code, setCode] = useState("");
  const [password, setPassword] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const trimmed = address.trim();

  const run = async (work: () => Promise<void>, failureText: (error: unknown) => string) => {
    setBusy(true);
    setError(null);
    try {
      await work();
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setBusy(false);
    }
  };

  const request = (event: FormEvent) => {
    event.preventDefault();
    if (busy || trimmed === "") return;
    void run(
      async () => {
        await postPublicJson("/reset/request", { address: trimmed });
        setStep("verify");
      },
      (failure) => (isNetworkFailure(failure) ? t.errorNetwork : t.resetRequestError),
    );
  };

  const resend = () => {
    void run(
      async () => {
        await postPublicJson("/reset/request", { address: trimmed });
      },
      () => t.resetRequestError,
    );
  };

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (busy || code.trim().length < 6 || password.length < 8) return;
    void run(
      async () => {
        await postPublicJson("/reset/verify", { address: trimmed, code: code.trim(), password });
        setStep("done");
      },
      (failure) => (isNetworkFailure(failure) ? t.errorNetwork : t.resetVerifyError),
    );
  };

  const brand = {
    headline: config.brand.headline(t),
    subtitle: config.brand.subtitle(t),
    badge: config.brand.badge(t),
  };

  if (step === "done") {
    return (
      <AuthLayout brand={brand}>
        <h1 className="auth-heading">{t.resetDoneHeading}</h1>
        <p className="auth-subtitle">{t.resetDoneBody}</p>
        <Button block onClick={() => navigate("/login")}>
          {t.signupGoToLogin}
        </Button>
      </AuthLayout>
    );
  }

  if (step === "verify") {
    return (
      <AuthLayout brand={brand}>
        <form className="auth-form" onSubmit={submit}>
          <h1 className="auth-heading">{t.resetVerifyHeading}</h1>
          <p className="auth-subtitle">{t.resetVerifySubtitle(trimmed)}</p>
          <Field label={t.signupCodeLabel} htmlFor={`${ids}-code`}>
            <input
              id={`${ids}-code`}
              className="auth-input auth-input--code"
              inputMode="numeric"
              autoComplete="one-time-code"
              maxLength={6}
              autoFocus
              value={code}
              onChange={(event) => setCode(digitsOnly(event.target.value))}
            />
          </Field>
          <Field
            label={t.resetNewPasswordLabel}
            htmlFor={`${ids}-password`}
            hint={t.signupPasswordHint}
          >
            <PasswordInput
              id={`${ids}-password`}
              autoComplete="new-password"
              minLength={8}
              required
              value={password}
              onChange={(event) => setPassword(event.target.value)}
            />
          </Field>
          <ErrorLine text={error} />
          <Button
            type="submit"
            block
            disabled={busy || code.trim().length < 6 || password.length < 8}
          >
            <BusyLabel busy={busy} idle={t.resetSubmit} working={t.resetSubmitting} />
          </Button>
          <button type="button" className="auth-link-button" disabled={busy} onClick={resend}>
            {t.signupResend}
          </button>
        </form>
      </AuthLayout>
    );
  }

  return (
    <AuthLayout brand={brand}>
      <form className="auth-form" onSubmit={request}>
        <h1 className="auth-heading">{t.resetHeading}</h1>
        <p className="auth-subtitle">{t.resetSubtitle}</p>
        <Field label={t.resetAddressLabel} htmlFor={`${ids}-address`}>
          <input
            id={`${ids}-address`}
            className="auth-input"
            type="email"
            autoFocus
            required
            placeholder={config.login.emailPlaceholder(t)}
            value={address}
            onChange={(event) => setAddress(event.target.value)}
          />
        </Field>
        <ErrorLine text={error} />
        <Button type="submit" block disabled={busy || trimmed === ""}>
          <BusyLabel busy={busy} idle={t.resetSendCode} working={t.resetSending} />
        </Button>
      </form>
      <p className="auth-below">
        <Link to="/login" className="auth-link">
          {t.signupBackToLogin}
        </Link>
      </p>
    </AuthLayout>
  );
}
