import { Navigate, Outlet, useLocation } from "react-router-dom";
import { useTexts } from "../i18n/locale-store";
import { Spinner } from "../kit/Spinner";
import { useAuth } from "../session/AuthProvider";
import "./frame.css";

/** The navigation state that carries a guarded path to the sign-in screen. */
export interface ReturnState {
  from?: string;
}

/** Shows its nested routes only to a signed-in user; sends everyone else to "/login". */
export function RouteGuard() {
  const { status } = useAuth();
  const location = useLocation();
  const t = useTexts();
  if (status === "loading") {
    return (
      <div className="frame-loading">
        <Spinner size={28} label={t.mailLoading} />
      </div>
    );
  }
  if (status === "anonymous") {
    const state: ReturnState = { from: location.pathname };
    return <Navigate to="/login" replace state={state} />;
  }
  return <Outlet />;
}
