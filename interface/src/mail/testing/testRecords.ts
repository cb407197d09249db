// Message records for the list's tests.
import type { ListEmail } from "../list/threadGroups";

let serial = 0;

/** A read, unflagged message; `overrides` set what a test cares about. */
export function email(overrides: Partial<ListEmail> = {}): ListEmail {
  serial += 1;
  return {
    id: `e${serial}`,
    threadId: `t${serial}`,
    keywords: { $seen: true },
    from: [{ name: "Ada Lovelace", email: "ada@example.com" }],
    subject: `Subject ${serial}`,
    receivedAt: "2026-03-01T10:00:00Z",
    preview: "Preview text",
    hasAttachment: false,
    ...overrides,
  };
}
