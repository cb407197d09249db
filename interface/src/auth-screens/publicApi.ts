// The unauthenticated JSON endpoints of sign-up and password reset. Never sent with a token.
import { serverBaseUrl, transportFetch } from "../host/transport";

export type PublicFetch = (url: string, init?: RequestInit) => Promise<Response>;

export interface PublicEndpoint {
  baseUrl: string;
  fetch: PublicFetch;
}

export const defaultEndpoint: PublicEndpoint = {
  baseUrl: serverBaseUrl,
  fetch: (url, init) => transportFetch(url, init),
};

/** A failed sign-up or reset call; the message is "network" for a transport failure. */
export class SignupError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "SignupError";
  }
}

export function isNetworkFailure(error: unknown): boolean {
  return error instanceof SignupError && error.message === "network";
}

export async function postPublicJson(
  path: string,
  body: unknown,
  endpoint: PublicEndpoint = defaultEndpoint,
): Promise<Record<string, unknown>> {
  let response: Response;
  try {
    response = await endpoint.fetch(`${endpoint.baseUrl}${path}`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify(body),
    });
  } catch {
    throw new SignupError("network");
  }
  let answer: Record<string, unknown> = {};
  try {
    const parsed: unknown = await response.json();
    if (typeof parsed === "object" && parsed !== null) answer = parsed as Record<string, unknown>;
  } catch {
    // an unreadable answer counts as an empty record
  }
  if (!response.ok) {
    throw new SignupError(
      typeof answer.detail === "string" ? answer.detail : `error ${response.status}`,
    );
  }
  return answer;
}

/** The domains offered for sign-up; any failure gives the empty list. */
export async function loadSignupDomains(
  endpoint: PublicEndpoint = defaultEndpoint,
): Promise<string[]> {
  try {
    const response = await endpoint.fetch(`${endpoint.baseUrl}/signup/domains`);
    if (!response.ok) return [];
    const answer = (await response.json()) as { domains?: unknown };
    if (!Array.isArray(answer.domains)) return [];
    return answer.domains.filter((domain): domain is string => typeof domain === "string");
  } catch {
    return [];
  }
}
