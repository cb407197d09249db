// Proof key for code exchange (S256) and the per-attempt state and nonce.
import { base64url, randomBytes } from "./encoding";

export interface PkceAttempt {
  /** base64url of 32 random bytes: 43 characters. */
  verifier: string;
  /** base64url of SHA-256 over the verifier's characters. */
  challenge: string;
  /** base64url of 16 random bytes: 22 characters. */
  state: string;
  nonce: string;
}

export async function codeChallenge(verifier: string): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(verifier));
  return base64url(new Uint8Array(digest));
}

export async function newPkceAttempt(): Promise<PkceAttempt> {
  const verifier = base64url(randomBytes(32));
  return {
    verifier,
    challenge: await codeChallenge(verifier),
    state: base64url(randomBytes(16)),
    nonce: base64url(randomBytes(16)),
  };
}
