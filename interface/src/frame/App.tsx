import { BrowserRouter } from "react-router-dom";
import { WorkspaceProvider } from "../api/WorkspaceProvider";
import { useLocale } from "../i18n/locale-store";
import { AuthProvider } from "../session/AuthProvider";
import type { SessionCore } from "../session/sessionCore";
import { AppRoutes } from "./AppRoutes";
import { shellConfig, type ShellConfig } from "./shellConfig";

export interface AppProps {
  config?: ShellConfig;
  session?: SessionCore;
}

/**
 * The session, and the workspace client and record store of the signed-in session, around the
 * route table. The screens are rebuilt whole when the language changes; the session, the client
 * and what it loaded stay.
 */
export function AppTree({ config = shellConfig, session }: AppProps) {
  return (
    <AuthProvider session={session}>
      <WorkspaceProvider>
        <LocalisedRoutes config={config} />
      </WorkspaceProvider>
    </AuthProvider>
  );
}

function LocalisedRoutes({ config }: { config: ShellConfig }) {
  const { language } = useLocale();
  return <AppRoutes key={language} config={config} />;
}

/** The routed application over the page's own path. */
export function App(props: AppProps) {
  return (
    <BrowserRouter>
      <AppTree {...props} />
    </BrowserRouter>
  );
}
