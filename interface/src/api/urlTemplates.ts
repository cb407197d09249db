// Filling and resolving the URL templates of the JMAP session resource.

/** Replaces the first occurrence of each `{variable}` with its value, inserted as given. */
export function fillTemplate(template: string, values: Record<string, string>): string {
  let url = template;
  for (const [name, value] of Object.entries(values)) {
    const marker = `{${name}}`;
    const at = url.indexOf(marker);
    if (at >= 0) url = url.slice(0, at) + value + url.slice(at + marker.length);
  }
  return url;
}

/** The types the mail screen follows. */
export const MAIL_CHANGE_TYPES = ["Email", "Mailbox", "Thread"];

/** The change stream URL for the given types (the mail screen's), never closed, pinged every 30 s. */
export function eventSourceUrlFor(template: string, types: string[] = MAIL_CHANGE_TYPES): string {
  return fillTemplate(template, {
    types: types.map(encodeURIComponent).join(","),
    closeafter: "no",
    ping: "30",
  });
}

export function downloadUrlFor(
  template: string,
  accountId: string,
  blobId: string,
  name: string,
): string {
  return fillTemplate(template, {
    accountId: encodeURIComponent(accountId),
    blobId: encodeURIComponent(blobId),
    name: encodeURIComponent(name),
  });
}

export function uploadUrlFor(template: string, accountId: string): string {
  return fillTemplate(template, { accountId: encodeURIComponent(accountId) });
}

const ABSOLUTE = /^[a-z][a-z0-9+.-]*:/i;

/**
 * Resolves a session URL (or URL template) given relative to the session resource's own URL.
 * Absolute URLs come back unchanged. Template variables survive resolution as written: the
 * URL parser would percent-encode their braces, so they stand aside as plain tokens meanwhile.
 */
export function resolveSessionUrl(url: string, sessionUrl: string): string {
  if (ABSOLUTE.test(url)) return url;
  const variables: string[] = [];
  const shielded = url.replace(/\{[^{}]*\}/g, (variable) => {
    variables.push(variable);
    return `kivtemplatevar${variables.length - 1}x`;
  });
  const resolved = new URL(shielded, sessionUrl).href;
  return resolved.replace(/kivtemplatevar(\d+)x/g, (_, index: string) => variables[Number(index)]);
}
