// Sender authentication as the reader sees it: the Verified badge and the reasons a message may
// have been judged spam.
import type { AuthenticationResult, EmailAddress } from "../../api/messages";
import type { Texts } from "../../i18n/en";

/**
 * Whether the badge shows. Only DMARC ties a passing check to the domain of the From address:
 * a valid DKIM signature may belong to any domain, and SPF checks the envelope, so neither
 * alone proves who wrote the From line.
 */
export function isSenderVerified(email: {
  "kiv:authentication"?: AuthenticationResult | null;
}): boolean {
  return email["kiv:authentication"]?.dmarc === "pass";
}

/** The text after the last "@" of the first from address; none without one. */
export function senderDomain(from: readonly EmailAddress[] | null | undefined): string | null {
  const address = from?.[0]?.email;
  if (!address) return null;
  const at = address.lastIndexOf("@");
  if (at < 0) return null;
  const domain = address.slice(at + 1);
  return domain === "" ? null : domain;
}

/** The failed checks in plain words, DMARC first; only an exact "fail" counts. */
export function spamReasons(
  auth: AuthenticationResult | null | undefined,
  domain: string | null,
  texts: Texts,
): string[] {
  if (!auth) return [];
  const sender = domain ?? texts.spamSenderFallback;
  const reasons: string[] = [];
  if (auth.dmarc === "fail") reasons.push(texts.spamReasonDmarc(sender));
  if (auth.dkim === "fail") reasons.push(texts.spamReasonDkim);
  if (auth.spf === "fail") reasons.push(texts.spamReasonSpf(sender));
  return reasons;
}
