// The provider dialog of the AI page: the key (for kinds that need one), the endpoint, the enabled
// models as chips (the first is the primary model), a connection test through the server, and
// "Save & enable", which stores the provider switched on and makes it the default when the
// tenant has none.
import { Eye, EyeOff, KeyRound, RefreshCw, Server } from "lucide-react";
import { useState, type FormEvent } from "react";
import { useTexts } from "../../i18n/locale-store";
import { Button } from "../../kit/Button";
import { ConsoleDialog } from "../../kit/ConsoleDialog";
import { FailureNote } from "../../kit/FailureNote";
import { IconButton } from "../../kit/IconButton";
import { Spinner } from "../../kit/Spinner";
import { ValueChips } from "../../kit/ValueChips";
import type { AdminApi, AiProvider, ConnectionTest } from "../adminApi";
import { modelsOf, modelsToSave, type ProviderKind } from "./providerKinds";

export type ProviderDialogApi = Pick<
  AdminApi,
  "upsertProvider" | "setDefaultProvider" | "testConnection"
>;

export interface ProviderDialogProps {
  api: ProviderDialogApi;
  kind: ProviderKind;
  /** The kind's configured provider, if any. */
  provider: AiProvider | undefined;
  /** Whether the page's list holds an enabled default. */
  defaultExists: boolean;
  onClose: () => void;
  onSaved: () => void;
  /** A fresh id for a new provider. */
  newId?: () => string;
}

const ENDPOINT_EXAMPLE = "http://localhost:11434";
const KEY_EXAMPLE = "sk-…";

export function ProviderDialog({
  api,
  kind,
  provider,
  defaultExists,
  onClose,
  onSaved,
  newId = () => crypto.randomUUID(),
}: ProviderDialogProps) {
  const t = useTexts();
  const name = kind.name(t);
  const [key, setKey] = useState("");
  const [showKey, setShowKey] = useState(false);
  const [endpoint, setEndpoint] = useState(provider?.baseUrl ?? kind.defaultEndpoint);
  const [models, setModels] = useState<string[]>(() => modelsOf(provider?.model ?? ""));
  const [typed, setTyped] = useState("");
  const [testing, setTesting] = useState(false);
  const [result, setResult] = useState<ConnectionTest | "failed" | null>(null);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const addModel = () => {
    const model = typed.trim();
    if (model === "" || models.includes(model)) return;
    setModels([...models, model]);
    setTyped("");
  };

  const test = async () => {
    const url = endpoint.trim();
    if (url === "" || testing) return;
    setTesting(true);
    try {
      const found = await api.testConnection(url, key.trim() || undefined, {
        id: provider?.id,
        kind: kind.kind,
      });
      setResult(found.ok ? found : "failed");
    } catch {
      setResult("failed");
    }
    setTesting(false);
  };

  const save = async (event?: FormEvent) => {
    event?.preventDefault();
    if (saving) return;
    const list = modelsToSave(models, typed);
    const url = endpoint.trim();
    if (url === "" || list.length === 0) {
      setError(t.providerRequired);
      return;
    }
    setSaving(true);
    setError(null);
    const id = provider?.id ?? newId();
    const typedKey = key.trim();
    try {
      await api.upsertProvider({
        id,
        kind: kind.kind,
        label: name,
        baseUrl: url,
        model: list.join(","),
        enabled: true,
        ...(typedKey !== "" ? { apiKey: typedKey } : {}),
      });
      if (!defaultExists) await api.setDefaultProvider(id);
      onSaved();
    } catch {
      setError(t.providerSaveError);
      setSaving(false);
    }
  };

  const HeadIcon = kind.group === "self" ? Server : KeyRound;
  const title = kind.needsKey ? t.connectTitle(name) : t.configureTitle(name);
  const modelPlaceholder =
    models.length > 0 ? t.providerModelPlaceholder : kind.needsKey ? "gpt-4o-mini" : "llama3.2";

  return (
    <ConsoleDialog
      title={title}
      icon={HeadIcon}
      onClose={onClose}
      error={error ? { text: error } : null}
      start={
        <Button
          variant="secondary"
          icon={testing ? undefined : RefreshCw}
          disabled={testing}
          onClick={() => void test()}
        >
          {testing && (
            <span aria-hidden className="admin-button-spinner">
              <Spinner size={14} />
            </span>
          )}
          {testing ? t.providerTesting : result ? t.providerTestAgain : t.providerTest}
        </Button>
      }
      onCancel={onClose}
      primary={
        <Button type="submit" form="admin-ai-provider" disabled={saving}>
          {saving && (
            <span aria-hidden className="admin-button-spinner">
              <Spinner size={14} />
            </span>
          )}
          {t.providerSave}
        </Button>
      }
    >
      <form id="admin-ai-provider" className="kit-form" onSubmit={(e) => void save(e)}>
        {kind.needsKey && (
          <label className="kit-field">
            {t.providerApiKey}
            <span className="admin-ai-key">
              <input
                type={showKey ? "text" : "password"}
                autoComplete="off"
                spellCheck={false}
                value={key}
                placeholder={provider?.hasKey ? t.providerApiKeyKept : KEY_EXAMPLE}
                onChange={(e) => {
                  setKey(e.target.value);
                  setResult(null);
                }}
              />
              <IconButton
                label={showKey ? t.providerHideKey : t.providerShowKey}
                icon={showKey ? EyeOff : Eye}
                size="sm"
                onClick={() => setShowKey(!showKey)}
              />
            </span>
          </label>
        )}
        <label className="kit-field">
          {t.providerBaseUrl}
          <input
            type="url"
            autoComplete="off"
            spellCheck={false}
            value={endpoint}
            placeholder={ENDPOINT_EXAMPLE}
            onChange={(e) => {
              setEndpoint(e.target.value);
              setResult(null);
            }}
          />
        </label>
        <div className="kit-field admin-ai-models">
          <span id="admin-ai-models-label">{t.providerModels}</span>
          <ValueChips
            chips={models.map((m, i) => ({ key: m, label: m, primary: i === 0 }))}
            onRemove={(chip) => setModels(models.filter((m) => m !== chip.key))}
            typing={{
              value: typed,
              onChange: setTyped,
              onAdd: addModel,
              placeholder: modelPlaceholder,
              label: t.providerModels,
            }}
          />
        </div>
        {result && result !== "failed" && (
          <p className="admin-ai-verified" role="status">
            {t.providerTestOk(result.models)}
          </p>
        )}
        {result === "failed" && <FailureNote text={t.providerTestFail} />}
        {/* Enter in a field submits. */}
        <button type="submit" hidden tabIndex={-1} aria-hidden />
      </form>
    </ConsoleDialog>
  );
}
