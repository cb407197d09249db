// Which messages of a refresh announce themselves as new mail: those that arrived in the Inbox
// and are still unread. What a notification may show of them is the sender and the subject.
import type { EmailHeader } from "../../api/messages";
import type { Arrival } from "../../host/notifications";

export function newMailArrivals(
  created: readonly EmailHeader[],
  inboxId: string,
  unknownSender: string,
): Arrival[] {
  return created
    .filter(
      (email) =>
        email.mailboxIds?.[inboxId] === true &&
        email.keywords?.["$seen"] !== true &&
        email.keywords?.["$draft"] !== true,
    )
    .map((email) => {
      const from = email.from?.[0];
      return {
        sender: from?.name || from?.email || unknownSender,
        subject: email.subject ?? "",
        conversationId: email.threadId,
      };
    });
}
