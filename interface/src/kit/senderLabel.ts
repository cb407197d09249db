import { currentTexts } from "../i18n/locale-store";

/** The part of an address the label needs. */
export interface LabelAddress {
  name?: string | null;
  email?: string | null;
}

/**
 * The sender as shown in lists: the first sender's name when it is not blank, else its
 * address; "Unknown sender" (in the current language) without a sender.
 */
export function senderLabel(message: { from?: readonly LabelAddress[] | null }): string {
  const first = message.from?.[0];
  if (!first) return currentTexts().mailUnknownSender;
  const name = first.name?.trim();
  return name ? (first.name as string) : (first.email ?? "");
}
