import { useEffect, useId, useRef, useState, type FormEvent } from "react";
import { Link } from "react-router-dom";
import { useTexts } from "../i18n/locale-store";
import { Button } from "../kit/Button";
import { Spinner } from "../kit/Spinner";
import { AuthLayout, BusyLabel, ErrorLine, Field } from "./AuthLayout";
import { DoneStep } from "./DoneStep";
import { isNetworkFailure, loadSignupDomains, postPublicJson } from "./publicApi";
import { useBusyWork } from "./useBusyWork";
import { VerifyCodeStep } from "./VerifyCodeStep";
import "./auth-screens.css";

/** Wait this long after the last change before asking whether an address is free. */
export const availabilityDelayMs = 350;

/** The address being created: the trimmed, lower-cased local part "@" the domain. */
export function signupAddress(localPart: string, domain: string): string {
  const local = localPart.trim().toLowerCase();
  return local === "" || domain === "" ? "" : `${local}@${domain}`;
}

type Availability = null | "checking" | string;

export function SignUpPage() {
  const t = useTexts();
  const ids = useId();
  const [domains, setDomains] = useState<string[] | null>(null);
  const [domain, setDomain] = useState("");
  const [step, setStep] = useState<"address" | "verify" | "done">("address");
  const [localPart, setLocalPart] = useState("");
  const [recovery, setRecovery] = useState("");
  const [code, setCode] = useState("");
  const [password, setPassword] = useState("");
  const [availability, setAvailability] = useState<Availability>(null);
  const { busy, error, run } = useBusyWork();

  const address = signupAddress(localPart, domain);
  const currentAddress = useRef(address);
  currentAddress.current = address;

  useEffect(() => {
    let live = true;
    void loadSignupDomains().then((list) => {
      if (!live) return;
      setDomains(list);
      setDomain(list[0] ?? "");
    });
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    if (localPart.trim() === "" || domain === "") {
      setAvailability(null);
      return;
    }
    setAvailability("checking");
    const asked = signupAddress(localPart, domain);
    const timer = setTimeout(() => {
      postPublicJson("/signup/available", { address: asked }).then(
        (answer) => {
          if (currentAddress.current !== asked) return;
          setAvailability(typeof answer.reason === "string" ? answer.reason : "invalid");
        },
        () => {
          if (currentAddress.current === asked) setAvailability(null);
        },
      );
    }, availabilityDelayMs);
    return () => clearTimeout(timer);
  }, [localPart, domain]);

  const trimmedRecovery = recovery.trim();

  const sendCode = (event: FormEvent) => {
    event.preventDefault();
    if (busy || address === "" || trimmedRecovery === "" || availability !== "ok") return;
    void run(
      async () => {
        await postPublicJson("/signup/begin", { address, recoveryEmail: trimmedRecovery });
        setStep("verify");
      },
      (failure) => (isNetworkFailure(failure) ? t.errorNetwork : t.signupBeginError),
    );
  };

  const resend = () => {
    void run(
      async () => {
        await postPublicJson("/signup/begin", { address, recoveryEmail: trimmedRecovery });
      },
      () => t.signupBeginError,
    );
  };

  const create = () => {
    void run(
      async () => {
        await postPublicJson("/signup/verify", { address, code: code.trim(), password });
        setStep("done");
      },
      (failure) => (isNetworkFailure(failure) ? t.errorNetwork : t.signupVerifyError),
    );
  };

  const brand = { headline: t.brandHeadline, subtitle: t.brandSubtitle, badge: t.brandEuBadge };

  if (domains === null) {
    return (
      <AuthLayout brand={brand}>
        <div className="auth-centre">
          <Spinner size={24} />
        </div>
      </AuthLayout>
    );
  }

  if (domains.length === 0) {
    return (
      <AuthLayout brand={brand}>
        <h1 className="auth-heading">{t.signupHeading}</h1>
        <p className="auth-subtitle">{t.signupUnavailable}</p>
        <Link to="/login" className="auth-link">
          {t.signupBackToLogin}
        </Link>
      </AuthLayout>
    );
  }

  if (step === "done") {
    return (
      <AuthLayout brand={brand}>
        <DoneStep heading={t.signupDoneHeading} body={t.signupDoneBody(address)} />
      </AuthLayout>
    );
  }

  if (step === "verify") {
    return (
      <AuthLayout brand={brand}>
        <VerifyCodeStep
          heading={t.signupVerifyHeading}
          subtitle={t.signupVerifySubtitle(trimmedRecovery)}
          passwordLabel={t.signupPasswordLabel}
          submitLabel={t.signupCreate}
          submittingLabel={t.signupCreating}
          code={code}
          password={password}
          busy={busy}
          error={error}
          onCodeChange={setCode}
          onPasswordChange={setPassword}
          onSubmit={create}
          onResend={resend}
        />
      </AuthLayout>
    );
  }

  const availabilityLine = (() => {
    if (availability === null) return null;
    if (availability === "checking") return <span>{t.signupChecking}</span>;
    if (availability === "ok") return <span className="auth-ok">{t.signupAvailable}</span>;
    const text =
      availability === "taken"
        ? t.signupTaken
        : availability === "reserved"
          ? t.signupReserved
          : t.signupInvalid;
    return <span className="auth-bad">{text}</span>;
  })();

  return (
    <AuthLayout brand={brand}>
      <form className="auth-form" onSubmit={sendCode}>
        <h1 className="auth-heading">{t.signupHeading}</h1>
        <p className="auth-subtitle">{t.signupSubtitle}</p>
        <Field label={t.signupAddressLabel} htmlFor={`${ids}-local`}>
          <span className="auth-address">
            <input
              id={`${ids}-local`}
              className="auth-input"
              autoFocus
              required
              autoComplete="off"
              autoCapitalize="none"
              autoCorrect="off"
              spellCheck={false}
              placeholder={t.signupPickPlaceholder}
              value={localPart}
              onChange={(event) => setLocalPart(event.target.value)}
            />
            {domains.length > 1 ? (
              <select
                className="auth-domain"
                aria-label="@"
                value={domain}
                onChange={(event) => setDomain(event.target.value)}
              >
                {domains.map((entry) => (
                  <option key={entry} value={entry}>
                    @{entry}
                  </option>
                ))}
              </select>
            ) : (
              <span className="auth-domain-fixed">@{domain}</span>
            )}
          </span>
        </Field>
        <p className="auth-availability" aria-live="polite">
          {availabilityLine}
        </p>
        <Field
          label={t.signupRecoveryLabel}
          htmlFor={`${ids}-recovery`}
          hint={t.signupRecoveryHint}
        >
          <input
            id={`${ids}-recovery`}
            className="auth-input"
            type="email"
            required
            value={recovery}
            onChange={(event) => setRecovery(event.target.value)}
          />
        </Field>
        <ErrorLine text={error} />
        <Button
          type="submit"
          block
          disabled={busy || address === "" || trimmedRecovery === "" || availability !== "ok"}
        >
          <BusyLabel busy={busy} idle={t.signupSendCode} working={t.signupSending} />
        </Button>
      </form>
      <p className="auth-below">
        {t.signupHaveAccount}{" "}
        <Link to="/login" className="auth-link">
          {t.signupBackToLogin}
        </Link>
      </p>
    </AuthLayout>
  );
}
