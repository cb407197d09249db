// The shape of an e-mail address as the user types one into a recipient or guest field.

/** Whether the text has the shape of a deliverable address: one "@", a local part, a domain. */
export function isPlausibleAddress(email: string): boolean {
  return /^[^\s@<>(),;:"[\]\\]+@[A-Za-z0-9\u00a1-\uffff](?:[A-Za-z0-9\u00a1-\uffff-]*[A-Za-z0-9\u00a1-\uffff])?(?:\.[A-Za-z0-9\u00a1-\uffff](?:[A-Za-z0-9\u00a1-\uffff-]*[A-Za-z0-9\u00a1-\uffff])?)*$/.test(
    email,
  );
}
