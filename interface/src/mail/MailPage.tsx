// The mail screen: the route entry of the mail feature.
import { useWorkspace } from "../api/WorkspaceProvider";
import { useTexts } from "../i18n/locale-store";

export default function MailPage() {
  const t = useTexts();
  useWorkspace();
  return <div className="mail-page">{t.moduleMail}</div>;
}
