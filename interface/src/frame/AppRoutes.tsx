import { Navigate, Route, Routes } from "react-router-dom";
import { ResetPage } from "../auth-screens/ResetPage";
import { SignInPage } from "../auth-screens/SignInPage";
import { SignUpPage } from "../auth-screens/SignUpPage";
import { useTexts } from "../i18n/locale-store";
import { ComingSoonPlaceholder } from "./ComingSoonPlaceholder";
import { RouteGuard } from "./RouteGuard";
import type { ShellConfig } from "./shellConfig";
import { WorkspaceShell } from "./WorkspaceShell";

/** The route table; every redirect replaces the current history entry. */
export function AppRoutes({ config }: { config: ShellConfig }) {
  const t = useTexts();
  const home = <Navigate to={config.defaultPath} replace />;
  return (
    <Routes>
      <Route path="/login" element={<SignInPage config={config} />} />
      <Route path="/signup" element={<SignUpPage />} />
      <Route path="/reset" element={<ResetPage config={config} />} />
      <Route path="/auth/callback" element={home} />
      <Route element={<RouteGuard />}>
        {config.consoles.map((entry) => (
          <Route key={entry.path} path={entry.path} element={entry.element} />
        ))}
        <Route element={<WorkspaceShell config={config} />}>
          <Route path="/" element={home} />
          {config.modules.map((module) => (
            <Route
              key={module.id}
              path={`${module.path}/*`}
              element={
                module.element ?? (
                  <ComingSoonPlaceholder title={module.label(t)} Icon={module.Icon} />
                )
              }
            />
          ))}
          <Route path="*" element={home} />
        </Route>
      </Route>
    </Routes>
  );
}
