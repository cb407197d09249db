// The session's one MailData: made on the first visit of the mail screen, found again on the next.
import { useWorkspace } from "../../api/WorkspaceProvider";
import { MailData } from "./mailData";

export function useMailData(): MailData {
  const { client, store, views } = useWorkspace();
  let data = views.get("mail.data") as MailData | undefined;
  if (!data) {
    data = new MailData(client, store);
    views.set("mail.data", data);
  }
  return data;
}
