// The import dialog's choices and the request they make.
import type { ImapRequest } from "./importApi";

export type Provider = "gmail" | "outlook" | "other";

export const PROVIDERS: { key: Provider; host: string | null; port: string | null }[] = [
  { key: "gmail", host: "imap.gmail.com", port: "993" },
  { key: "outlook", host: "outlook.office365.com", port: "993" },
  { key: "other", host: null, port: null },
];

export interface ImportForm {
  provider: Provider;
  server: string;
  port: string;
  email: string;
  password: string;
}

export function initialForm(): ImportForm {
  return { provider: "gmail", server: "", port: "993", email: "", password: "" };
}

/** Choosing a provider: its preset server and port, or for another server an empty server field. */
export function choose(form: ImportForm, provider: Provider): ImportForm {
  const preset = PROVIDERS.find((p) => p.key === provider);
  if (!preset?.host) return { ...form, provider, server: "" };
  return { ...form, provider, server: preset.host, port: preset.port ?? form.port };
}

export function hostOf(form: ImportForm): string {
  if (form.provider === "other") return form.server.trim();
  return PROVIDERS.find((p) => p.key === form.provider)?.host ?? "";
}

export function portOf(form: ImportForm): number {
  const port = Number(form.port.trim());
  return Number.isInteger(port) && port > 0 ? port : 993;
}

/** The request, or null when the server, the address or the password is missing. */
export function requestFrom(form: ImportForm): ImapRequest | null {
  const host = hostOf(form);
  const username = form.email.trim();
  if (host === "" || username === "" || form.password === "") return null;
  return { host, port: portOf(form), username, password: form.password };
}
