import { useId, useState, type FormEvent } from "react";
import { Link } from "react-router-dom";
import type { ShellConfig } from "../kit/shellTypes";
import { useTexts } from "../i18n/locale-store";
import { Button } from "../kit/Button";
import { AuthLayout, BusyLabel, ErrorLine, Field } from "./AuthLayout";
import { DoneStep } from "./DoneStep";
import { isNetworkFailure, postPublicJson } from "./publicApi";
import { useBusyWork } from "./useBusyWork";
import { VerifyCodeStep } from "./VerifyCodeStep";
import "./auth-screens.css";

export function ResetPage({ config }: { config: ShellConfig }) {
  const t = useTexts();
  const ids = useId();
  const [step, setStep] = useState<"request" | "verify" | "done">("request");
  const [address, setAddress] = useState("");
  const [code, setCode] = useState("");
  const [password, setPassword] = useState("");
  const { busy, error, run } = useBusyWork();
  const trimmed = address.trim();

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

  const submit = () => {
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
        <DoneStep heading={t.resetDoneHeading} body={t.resetDoneBody} />
      </AuthLayout>
    );
  }

  if (step === "verify") {
    return (
      <AuthLayout brand={brand}>
        <VerifyCodeStep
          heading={t.resetVerifyHeading}
          subtitle={t.resetVerifySubtitle(trimmed)}
          passwordLabel={t.resetNewPasswordLabel}
          submitLabel={t.resetSubmit}
          submittingLabel={t.resetSubmitting}
          code={code}
          password={password}
          busy={busy}
          error={error}
          onCodeChange={setCode}
          onPasswordChange={setPassword}
          onSubmit={submit}
          onResend={resend}
        />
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
