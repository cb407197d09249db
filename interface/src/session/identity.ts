// The signed-in person as read from an OpenID Connect ID token.
import { base64urlDecode } from "./encoding";

export interface Identity {
  sub: string;
  email: string;
  name: string;
}

export const emptyIdentity: Identity = { sub: "", email: "", name: "" };

/**
 * Reads the identity from an ID token's payload. The signature is not checked here: the token
 * comes straight from the token endpoint over the session's own transport.
 */
export function identityFromIdToken(idToken: unknown): Identity | null {
  if (typeof idToken !== "string") return null;
  const parts = idToken.split(".");
  if (parts.length !== 3) return null;
  let claims: unknown;
  try {
    const json = new TextDecoder("utf-8", { fatal: true }).decode(base64urlDecode(parts[1]));
    claims = JSON.parse(json);
  } catch {
    return null;
  }
  if (typeof claims !== "object" || claims === null) return null;
  const record = claims as Record<string, unknown>;
  if (typeof record.sub !== "string") return null;
  const email = typeof record.email === "string" ? record.email : "";
  let name: string;
  if (typeof record.name === "string" && record.name !== "") {
    name = record.name;
  } else {
    const local = email.split("@")[0];
    name = local !== "" ? local : email;
  }
  return { sub: record.sub, email, name };
}
