import { useNavigate } from "react-router-dom";
import { useTexts } from "../i18n/locale-store";
import { Button } from "../kit/Button";
import "./auth-screens.css";

/** The closing step of a public flow: what happened, and the way back to sign-in. */
export function DoneStep({ heading, body }: { heading: string; body: string }) {
  const t = useTexts();
  const navigate = useNavigate();
  return (
    <>
      <h1 className="auth-heading">{heading}</h1>
      <p className="auth-subtitle">{body}</p>
      <Button block onClick={() => navigate("/login")}>
        {t.signupGoToLogin}
      </Button>
    </>
  );
}
