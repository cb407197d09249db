/** True unless the message carries the keyword "$seen" set to true. */
export function isUnread(message: {
  keywords?: Readonly<Record<string, boolean>> | null;
}): boolean {
  return message.keywords?.["$seen"] !== true;
}
