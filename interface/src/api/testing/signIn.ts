// Signs a demo user in against a real workspace server through the OAuth 2.0 authorization
// code flow with PKCE, as the interface does, and gives a transport that carries the token.
import { createHash, randomBytes } from "node:crypto";
import type { Transport } from "../core";

const base64url = (bytes: Buffer) => bytes.toString("base64url");

export interface SignedIn {
  accessToken: string;
  /** Node's fetch with "authorization: Bearer …" added to every request. */
  transport: Transport;
}

export async function signIn(
  baseUrl: string,
  username: string,
  password: string,
): Promise<SignedIn> {
  const verifier = base64url(randomBytes(32));
  const state = base64url(randomBytes(16));
  const redirectUri = `${baseUrl}/auth/callback`;
  const authorize = await fetch(`${baseUrl}/oauth/authorize`, {
    method: "POST",
    redirect: "manual",
    headers: { "content-type": "application/x-www-form-urlencoded" },
    body: new URLSearchParams({
      response_type: "code",
      client_id: "web",
      redirect_uri: redirectUri,
      scope: "openid email profile",
      state,
      nonce: base64url(randomBytes(16)),
      code_challenge: base64url(createHash("sha256").update(verifier).digest()),
      code_challenge_method: "S256",
      username,
      password,
    }),
  });
  const location = authorize.headers.get("location");
  if (!location) throw new Error(`authorize ${authorize.status}: ${await authorize.text()}`);
  const query = new URL(location, baseUrl).searchParams;
  const code = query.get("code");
  if (!code || query.get("state") !== state) throw new Error(`no code in ${location}`);
  const token = await fetch(`${baseUrl}/oauth/token`, {
    method: "POST",
    headers: { "content-type": "application/x-www-form-urlencoded" },
    body: new URLSearchParams({
      grant_type: "authorization_code",
      code,
      client_id: "web",
      redirect_uri: redirectUri,
      code_verifier: verifier,
    }),
  });
  if (!token.ok) throw new Error(`token ${token.status}: ${await token.text()}`);
  const { access_token: accessToken } = (await token.json()) as { access_token: string };
  const transport: Transport = (url, init = {}) => {
    const headers = new Headers(init.headers);
    headers.set("authorization", `Bearer ${accessToken}`);
    return fetch(url, { ...init, headers });
  };
  return { accessToken, transport };
}
