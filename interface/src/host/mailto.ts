// mailto: addresses (RFC 6068) turned into the fields of a new message.

export interface ComposeFields {
  to: string[];
  cc: string[];
  bcc: string[];
  subject: string;
  body: string;
}

/** The longest mailto address taken; longer ones are refused whole. */
export const MAX_MAILTO_LENGTH = 8 * 1024;

function decode(text: string): string | null {
  try {
    return decodeURIComponent(text);
  } catch {
    return null;
  }
}

function addresses(list: string): string[] {
  return list
    .split(",")
    .map((a) => a.trim())
    .filter((a) => a !== "");
}

/**
 * The fields of a mailto address, or null when `url` is not one. Header
 * names are case-insensitive; "+" stays a plus sign (only %20 is a space);
 * headers other than to, cc, bcc, subject and body are ignored, so an
 * address cannot set other headers of the message.
 */
export function parseMailto(url: string): ComposeFields | null {
  if (url.length > MAX_MAILTO_LENGTH || !/^mailto:/i.test(url)) return null;
  const rest = url.slice("mailto:".length);
  const question = rest.indexOf("?");
  const path = question < 0 ? rest : rest.slice(0, question);
  const query = question < 0 ? "" : rest.slice(question + 1);
  const to = decode(path);
  if (to === null) return null;
  const fields: ComposeFields = { to: addresses(to), cc: [], bcc: [], subject: "", body: "" };
  for (const pair of query.split("&")) {
    if (pair === "") continue;
    const equals = pair.indexOf("=");
    const name = (decode(equals < 0 ? pair : pair.slice(0, equals)) ?? "").toLowerCase();
    const value = decode(equals < 0 ? "" : pair.slice(equals + 1));
    if (value === null) return null;
    if (name === "to") fields.to.push(...addresses(value));
    else if (name === "cc") fields.cc.push(...addresses(value));
    else if (name === "bcc") fields.bcc.push(...addresses(value));
    else if (name === "subject") fields.subject = value.replace(/[\r\n]+/g, " ");
    else if (name === "body") fields.body = value;
  }
  return fields;
}
