// The five provider kinds the AI page offers, in their two groups, and the small rules the page
// and its dialog follow: which provider a kind's card shows, its status, whether a default
// exists, and the model list that a save stores.
import type { Texts } from "../../i18n/en";
import type { AiProvider } from "../adminApi";

export type ProviderKindId = "ollama" | "kiv" | "openai" | "anthropic" | "custom";
export type ProviderGroup = "self" | "keys";

export interface ProviderKind {
  kind: ProviderKindId;
  name: (t: Texts) => string;
  description: (t: Texts) => string;
  group: ProviderGroup;
  defaultEndpoint: string;
  needsKey: boolean;
  builtIn: boolean;
}

export const PROVIDER_KINDS: readonly ProviderKind[] = [
  {
    kind: "ollama",
    name: (t) => t.kindOllama,
    description: (t) => t.ollamaDesc,
    group: "self",
    defaultEndpoint: "http://127.0.0.1:11434",
    needsKey: false,
    builtIn: false,
  },
  {
    kind: "kiv",
    name: (t) => t.kindkiv,
    description: (t) => t.kivDesc,
    group: "self",
    defaultEndpoint: "",
    needsKey: false,
    builtIn: true,
  },
  {
    kind: "openai",
    name: (t) => t.kindOpenai,
    description: (t) => t.openaiDesc,
    group: "keys",
    defaultEndpoint: "https://api.openai.com",
    needsKey: true,
    builtIn: false,
  },
  {
    kind: "anthropic",
    name: (t) => t.kindAnthropic,
    description: (t) => t.anthropicDesc,
    group: "keys",
    defaultEndpoint: "https://api.anthropic.com",
    needsKey: true,
    builtIn: false,
  },
  {
    kind: "custom",
    name: (t) => t.kindCustom,
    description: (t) => t.customDesc,
    group: "keys",
    defaultEndpoint: "",
    needsKey: true,
    builtIn: false,
  },
];

export const kindOf = (id: ProviderKindId): ProviderKind =>
  PROVIDER_KINDS.find((k) => k.kind === id) ?? PROVIDER_KINDS[PROVIDER_KINDS.length - 1];

/** A kind's card shows the first configured provider of that kind. */
export const providerOfKind = (list: AiProvider[], kind: ProviderKindId): AiProvider | undefined =>
  list.find((p) => p.kind === kind);

export type CardStatus = "connected" | "keyAdded" | "ready" | "notConfigured";

export function cardStatus(kind: ProviderKind, provider: AiProvider | undefined): CardStatus {
  if (!provider) return "notConfigured";
  if (provider.enabled) return "connected";
  if (kind.needsKey && provider.hasKey) return "keyAdded";
  return "ready";
}

/** Some configured provider is both the default and enabled. */
export const hasDefault = (list: AiProvider[]): boolean =>
  list.some((p) => p.isDefault && p.enabled);

/** The model list of a save: the chips, plus the still-typed name when new. */
export function modelsToSave(chips: string[], typed: string): string[] {
  const name = typed.trim();
  return name !== "" && !chips.includes(name) ? [...chips, name] : chips;
}

/** The model names of a stored `model` value, without blanks. */
export const modelsOf = (model: string): string[] =>
  model
    .split(",")
    .map((m) => m.trim())
    .filter((m) => m !== "");
