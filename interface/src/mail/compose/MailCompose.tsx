// The compose window as the mail page shows it: sender, sender choices and drafts folder taken
// from the account on screen.
import type { WorkspaceClient } from "../../api/client";
import type { Mailbox } from "../../api/mailboxes";
import { ComposeWindow } from "./ComposeWindow";
import type { MailSending } from "./useMailSending";

export interface MailComposeProps {
  client: WorkspaceClient;
  sending: MailSending;
  /** The shared mailbox on screen, if any. */
  sharedAddress: string | null;
  userEmail: string;
  userName: string;
  mailboxes: readonly Mailbox[];
  selectedMailbox: string | null;
}

/** The drafts folder: the account's "drafts" folder, else the folder shown, else the first. */
export function draftsFolder(
  mailboxes: readonly Mailbox[],
  selected: string | null,
): string | null {
  return mailboxes.find((m) => m.role === "drafts")?.id ?? selected ?? mailboxes[0]?.id ?? null;
}

export function MailCompose({
  client,
  sending,
  sharedAddress,
  userEmail,
  userName,
  mailboxes,
  selectedMailbox,
}: MailComposeProps) {
  const context = sending.context;
  if (context === null) return null;
  const fromOptions =
    sharedAddress !== null
      ? [sharedAddress]
      : sending.sendable.length > 0
        ? sending.sendable
        : [userEmail].filter(Boolean);
  return (
    <ComposeWindow
      key={sending.serial}
      client={client}
      context={context}
      fromEmail={sharedAddress ?? userEmail}
      fromName={sharedAddress !== null ? "" : userName}
      fromOptions={fromOptions}
      draftsMailboxId={draftsFolder(mailboxes, selectedMailbox)}
      signature={sending.settings.signature}
      orgFooter={sending.settings.orgFooter}
      onClose={sending.close}
      onQueueSend={sending.onQueueSend}
      onScheduleSend={sending.onScheduleSend}
    />
  );
}
