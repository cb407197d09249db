// The checks the users page makes before it calls the server.

export const MIN_PASSWORD = 8;

/** A new user needs an address with "@" and a password of at least 8 characters (not trimmed). */
export function validNewUser(email: string, password: string): boolean {
  return email.trim().includes("@") && password.length >= MIN_PASSWORD;
}

/** The alias to add, trimmed; null when it lacks "@" or is already one of the user's. */
export function aliasToAdd(typed: string, existing: readonly string[]): string | null {
  const alias = typed.trim();
  if (!alias.includes("@")) return null;
  const lower = alias.toLowerCase();
  return existing.some((a) => a.toLowerCase() === lower) ? null : alias;
}
