import { useEffect, useId, useState, type FormEvent } from "react";
import { Link, useLocation, useNavigate } from "react-router-dom";
import type { ShellConfig } from "../kit/shellTypes";
import { useTexts } from "../i18n/locale-store";
import type { Texts } from "../i18n/en";
import { Button } from "../kit/Button";
import { AuthError } from "../session/authError";
import { useAuth } from "../session/AuthProvider";
import { AuthLayout, BusyLabel, ErrorLine, Field, PasswordInput } from "./AuthLayout";
import { loadSignupDomains } from "./publicApi";
import { TwoFactorPrompt } from "./TwoFactorPrompt";
import "./auth-screens.css";

/** The error text for a failed sign-in; `withCode` when a second factor was sent. */
export function signInErrorText(error: unknown, withCode: boolean, t: Texts): string | null {
  const kind = error instanceof AuthError ? error.kind : "generic";
  switch (kind) {
    case "second_factor":
      return withCode ? t.errorBadOtp : null;
    case "bad_credentials":
      return t.errorBadCredentials;
    case "rate_limited":
      return t.errorRateLimited;
    case "network":
      return t.errorNetwork;
    default:
      return t.errorGeneric;
  }
}

export function SignInPage({ config }: { config: ShellConfig }) {
  const t = useTexts();
  const { signIn } = useAuth();
  const navigate = useNavigate();
  const location = useLocation();
  const stateFrom = (location.state as { from?: unknown } | null)?.from;
  const from = typeof stateFrom === "string" && stateFrom !== "" ? stateFrom : "/mail";

  const ids = useId();
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [remember, setRemember] = useState(false);
  const [step, setStep] = useState<"credentials" | "twofactor">("credentials");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [signupOffered, setSignupOffered] = useState(false);

  useEffect(() => {
    let live = true;
    void loadSignupDomains().then((domains) => {
      if (live) setSignupOffered(domains.length > 0);
    });
    return () => {
      live = false;
    };
  }, []);

  const submit = async (code?: string) => {
    setBusy(true);
    setError(null);
    try {
      await signIn(email, password, code, remember);
      navigate(from, { replace: true });
    } catch (failure) {
      if (failure instanceof AuthError && failure.kind === "second_factor" && !code) {
        setStep("twofactor");
      } else {
        setError(signInErrorText(failure, Boolean(code), t));
      }
    } finally {
      setBusy(false);
    }
  };

  if (step === "twofactor") {
    return (
      <TwoFactorPrompt
        error={error}
        busy={busy}
        onSubmit={(code) => void submit(code)}
        onBack={() => {
          setStep("credentials");
          setError(null);
        }}
      />
    );
  }

  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    if (!busy) void submit();
  };

  return (
    <AuthLayout
      brand={{
        headline: config.brand.headline(t),
        subtitle: config.brand.subtitle(t),
        badge: config.brand.badge(t),
      }}
    >
      <form className="auth-form" onSubmit={onSubmit}>
        <h1 className="auth-heading">{t.signInHeading}</h1>
        <p className="auth-subtitle">{t.signInSubtitle}</p>
        <Field label={t.emailLabel} htmlFor={`${ids}-email`}>
          <input
            id={`${ids}-email`}
            className="auth-input"
            type="email"
            autoFocus
            autoComplete="username"
            required
            placeholder={config.login.emailPlaceholder(t)}
            value={email}
            onChange={(event) => setEmail(event.target.value)}
          />
        </Field>
        <Field label={t.passwordLabel} htmlFor={`${ids}-password`}>
          <PasswordInput
            id={`${ids}-password`}
            autoComplete="current-password"
            required
            value={password}
            onChange={(event) => setPassword(event.target.value)}
          />
        </Field>
        <div className="auth-row">
          <label className="auth-check">
            <input
              type="checkbox"
              checked={remember}
              onChange={(event) => setRemember(event.target.checked)}
            />
            {t.rememberMe}
          </label>
          <Link to="/reset" className="auth-link">
            {t.forgotPassword}
          </Link>
        </div>
        <ErrorLine text={error} />
        <Button type="submit" block disabled={busy}>
          <BusyLabel busy={busy} idle={t.signInButton} working={t.signingIn} />
        </Button>
      </form>
      {signupOffered && (
        <p className="auth-below">
          <Link to="/signup" className="auth-link">
            {t.signupCreateLink}
          </Link>
        </p>
      )}
    </AuthLayout>
  );
}
