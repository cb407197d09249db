// The hand-over between the mail page's actions and the compose window.
// The mail page builds a `ComposeContext` to open the window; the window
// answers with a `QueuedSend` once the draft is stored.
import type { EmailAddress, FullEmail } from "../../api/messages";

export interface ComposeAttachment {
  blobId: string;
  name: string;
  /** MIME type, e.g. "message/rfc822" for a forwarded message. */
  type: string;
  /** Bytes. */
  size: number;
}

export type ComposeMode = "new" | "reply" | "replyAll" | "forward" | "draft";

export interface ComposeContext {
  mode: ComposeMode;
  /** The message answered or forwarded: the newest message of the open thread. */
  replyTo?: FullEmail;
  to?: EmailAddress[];
  subject?: string;
  /** Initial body, plain text. */
  body?: string;
  attachments?: ComposeAttachment[];
  /** The stored draft that the window opens again ("draft" mode); saving replaces it. */
  draft?: FullEmail;
}

export interface QueuedSend {
  /** The draft created by the window. */
  emailId: string;
  fromEmail: string;
  /** Every address of To, then Cc, then Bcc, in field order. */
  rcpts: string[];
  /** Unix seconds; present when the message is scheduled. */
  sendAt?: number;
}
