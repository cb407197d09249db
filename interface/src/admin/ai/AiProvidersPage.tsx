// The AI providers page: one card per provider kind in two groups (self-hosted, own API keys),
// each with its status, a "Manage" button that opens the provider dialog and a switch that turns
// the configured provider on or off. The first provider switched on while no enabled default
// exists becomes the default. Every change is followed by a reload.
import { KeyRound, Plus, Server } from "lucide-react";
import { useCallback, useState } from "react";
import { useTexts } from "../../i18n/locale-store";
import { Button } from "../../kit/Button";
import { ConsolePage, type ConsolePageState } from "../../kit/ConsolePage";
import { Switch } from "../../kit/Switch";
import type { AdminApi, AiProvider } from "../adminApi";
import { useServerList } from "../useServerList";
import { ProviderDialog, type ProviderDialogApi } from "./ProviderDialog";
import {
  PROVIDER_KINDS,
  cardStatus,
  hasDefault,
  kindOf,
  providerOfKind,
  type CardStatus,
  type ProviderGroup,
  type ProviderKind,
  type ProviderKindId,
} from "./providerKinds";
import "./aiProviders.css";

export type AiProvidersApi = ProviderDialogApi & Pick<AdminApi, "listProviders">;

export interface AiProvidersPageProps {
  api: AiProvidersApi;
  newId?: () => string;
}

export function AiProvidersPage({ api, newId }: AiProvidersPageProps) {
  const t = useTexts();
  const load = useCallback(() => api.listProviders(), [api]);
  const providers = useServerList(load);
  const [open, setOpen] = useState<ProviderKindId | null>(null);

  const list = providers.data ?? [];
  const state: ConsolePageState =
    providers.data === null
      ? providers.failure
        ? {
            kind: "failed",
            text: t.adminProvidersError,
            detail: providers.failure.detail,
            onRetry: () => void providers.reload(),
          }
        : { kind: "loading" }
      : { kind: "ready" };

  const toggle = async (kind: ProviderKind, provider: AiProvider, enabled: boolean) => {
    const defaultBefore = hasDefault(list);
    providers.patch((all) => all.map((p) => (p.id === provider.id ? { ...p, enabled } : p)));
    try {
      await api.upsertProvider({
        id: provider.id,
        kind: kind.kind,
        label: kind.name(t),
        baseUrl: provider.baseUrl,
        model: provider.model,
        enabled,
      });
      if (enabled && !defaultBefore) await api.setDefaultProvider(provider.id);
    } catch {
      // The reload shows what was stored.
    }
    await providers.reload();
  };

  const group = (id: ProviderGroup, title: string, hint: string) => (
    <section className="admin-ai-group" aria-label={title}>
      <h2 className="admin-subheading">{title}</h2>
      <p className="admin-muted">{hint}</p>
      <ul className="admin-ai-cards">
        {PROVIDER_KINDS.filter((k) => k.group === id).map((kind) => (
          <ProviderCard
            key={kind.kind}
            kind={kind}
            provider={providerOfKind(list, kind.kind)}
            onManage={() => setOpen(kind.kind)}
            onToggle={(provider, on) => void toggle(kind, provider, on)}
          />
        ))}
      </ul>
    </section>
  );

  const openKind = open ? kindOf(open) : null;
  return (
    <>
      <ConsolePage
        title={t.adminAiProviders}
        intro={t.adminAiIntro}
        action={
          <Button icon={Plus} onClick={() => setOpen("custom")}>
            {t.adminAddProvider}
          </Button>
        }
        state={state}
      >
        {group("self", t.adminAiSelfHosted, t.adminAiSelfHostedHint)}
        {group("keys", t.adminAiOwnKeys, t.adminAiOwnKeysHint)}
        <p className="admin-muted admin-ai-footnote">{t.adminAiFootnote}</p>
      </ConsolePage>
      {openKind && (
        <ProviderDialog
          api={api}
          kind={openKind}
          provider={providerOfKind(list, openKind.kind)}
          defaultExists={hasDefault(list)}
          newId={newId}
          onClose={() => setOpen(null)}
          onSaved={() => {
            setOpen(null);
            void providers.reload();
          }}
        />
      )}
    </>
  );
}

interface ProviderCardProps {
  kind: ProviderKind;
  provider: AiProvider | undefined;
  onManage: () => void;
  onToggle: (provider: AiProvider, enabled: boolean) => void;
}

const PILL: Record<CardStatus, (t: ReturnType<typeof useTexts>) => string> = {
  connected: (t) => t.providerConnected,
  keyAdded: (t) => t.providerKeyAdded,
  ready: (t) => t.providerReady,
  notConfigured: (t) => t.providerNotConfigured,
};

function ProviderCard({ kind, provider, onManage, onToggle }: ProviderCardProps) {
  const t = useTexts();
  const name = kind.name(t);
  const status = cardStatus(kind, provider);
  const isDefault = provider !== undefined && provider.isDefault && provider.enabled;
  const Glyph = kind.group === "self" ? Server : KeyRound;
  const line =
    provider && provider.baseUrl.trim() !== ""
      ? `${provider.baseUrl} · ${provider.model}`
      : kind.description(t);
  return (
    <li className={`admin-ai-card${isDefault ? " admin-ai-card--default" : ""}`}>
      <span className="admin-row-icon">
        <Glyph size={18} aria-hidden />
      </span>
      <div className="admin-row-main">
        <div className="admin-row-title admin-ai-card-title">
          <strong className="admin-row-name" title={name}>
            {name}
          </strong>
          {kind.builtIn && <span className="admin-badge">{t.builtInTag}</span>}
          <span className={`admin-pill admin-ai-pill--${status === "connected" ? "ok" : "muted"}`}>
            {PILL[status](t)}
          </span>
          {isDefault && <span className="admin-badge admin-ai-default">{t.adminDefaultBadge}</span>}
        </div>
        <div className="admin-row-sub" title={line}>
          {line}
        </div>
      </div>
      <div className="admin-row-actions">
        <Button
          variant="ghost"
          size="sm"
          aria-label={`${t.adminManage} ${name}`}
          onClick={onManage}
        >
          {t.adminManage}
        </Button>
        <Switch
          checked={provider?.enabled ?? false}
          label={name}
          disabled={!provider}
          onChange={(on) => provider && onToggle(provider, on)}
        />
      </div>
    </li>
  );
}
