import { BrowserRouter } from "react-router-dom";
import { useLocale } from "../i18n/locale-store";
import { AuthProvider } from "../session/AuthProvider";
import type { SessionCore } from "../session/sessionCore";
import { AppRoutes } from "./AppRoutes";
import { shellConfig, type ShellConfig } from "./shellConfig";

export interface AppProps {
  config?: ShellConfig;
  session?: SessionCore;
}

/** The session provider around the route table, rebuilt whole when the language changes. */
export function AppTree({ config = shellConfig, session }: AppProps) {
  const { language } = useLocale();
  return (
    <AuthProvider key={language} session={session}>
      <AppRoutes key={language} config={config} />
    </AuthProvider>
  );
}

/** The routed application over the page's own path. */
export function App(props: AppProps) {
  return (
    <BrowserRouter>
      <AppTree {...props} />
    </BrowserRouter>
  );
}
