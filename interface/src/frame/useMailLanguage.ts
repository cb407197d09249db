import { useEffect } from "react";
import { useWorkspace } from "../api/WorkspaceProvider";
import { useLocale } from "../i18n/locale-store";

/**
 * Tells the server the interface's language, once signed in and after every switch, so that the
 * mail it writes in the user's name (invitations and their answers) speaks it too. A failure
 * changes nothing the user sees: the server keeps the language it had.
 */
export function useMailLanguage(): void {
  const { client } = useWorkspace();
  const { language } = useLocale();
  useEffect(() => {
    client.setMailLanguage(language).catch(() => undefined);
  }, [client, language]);
}
