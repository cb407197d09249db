export type AuthErrorKind =
  "network" | "second_factor" | "bad_credentials" | "rate_limited" | "generic";

/** A sign-in failure the screens tell apart by `kind`. */
export class AuthError extends Error {
  readonly kind: AuthErrorKind;

  constructor(kind: AuthErrorKind, message?: string) {
    super(message ?? kind);
    this.name = "AuthError";
    this.kind = kind;
  }
}

export function isAuthError(error: unknown): error is AuthError {
  return error instanceof AuthError;
}
