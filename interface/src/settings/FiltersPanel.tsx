// The Filters & rules section: an ordered list of server-side rules, stored as a whole on every
// change; the list shown is always the one the server returned.
import { ArrowDown, ArrowUp, Plus, Trash2, X } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import type { Mailbox } from "../api/mailboxes";
import type { FilterField, FilterOp, FilterRule } from "../api/mailSettings";
import { useTexts } from "../i18n/locale-store";
import { Button } from "../kit/Button";
import { IconButton } from "../kit/IconButton";
import { Segmented } from "../kit/Segmented";
import { Spinner } from "../kit/Spinner";
import {
  chooseFolder,
  copyRule,
  fieldLabel,
  folderChoices,
  hasAction,
  moved,
  newRule,
  readyToSave,
  ruleSummary,
  toggleAction,
  withRule,
  type ActionType,
} from "./filterRules";

export interface FiltersClient {
  filters(): Promise<FilterRule[]>;
  saveFilters(rules: FilterRule[]): Promise<FilterRule[]>;
  ownAccountId(): Promise<string>;
  mailboxesFor(accountId: string): Promise<Mailbox[]>;
}

const FIELDS: FilterField[] = ["from", "to", "cc", "subject"];
const ACTIONS: ActionType[] = ["fileInto", "markRead", "star", "delete"];

export function FiltersPanel({ client }: { client: FiltersClient }) {
  const t = useTexts();
  const [rules, setRules] = useState<FilterRule[]>([]);
  const [folders, setFolders] = useState<string[]>([]);
  const [state, setState] = useState<"loading" | "loaded" | "failed">("loading");
  const [editing, setEditing] = useState<FilterRule | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const live = useRef(true);
  const saving = useRef(false);

  const load = useCallback(() => {
    setState("loading");
    setError(null);
    Promise.all([
      client.filters(),
      client.ownAccountId().then((id) => client.mailboxesFor(id)),
    ]).then(
      ([list, boxes]) => {
        if (!live.current) return;
        setRules(list);
        setFolders(folderChoices(boxes));
        setState("loaded");
      },
      () => {
        if (!live.current) return;
        setError(t.filtersLoadError);
        setState("failed");
      },
    );
  }, [client, t]);

  useEffect(() => {
    live.current = true;
    load();
    return () => {
      live.current = false;
    };
  }, [load]);

  /** Stores the whole list; one save at a time, and never before the list was loaded. */
  const store = async (list: FilterRule[]): Promise<boolean> => {
    if (saving.current || state !== "loaded") return false;
    saving.current = true;
    setBusy(true);
    setError(null);
    try {
      const stored = await client.saveFilters(list);
      if (live.current) setRules(stored);
      return true;
    } catch {
      if (live.current) setError(t.filtersSaveError);
      return false;
    } finally {
      saving.current = false;
      if (live.current) setBusy(false);
    }
  };

  const saveEdited = async () => {
    if (!editing) return;
    const ready = readyToSave(editing);
    if (ready === "condition") return setError(t.filterNeedsCondition);
    if (ready === "action") return setError(t.filterNeedsAction);
    if (await store(withRule(rules, ready))) {
      if (live.current) setEditing(null);
    }
  };

  if (state === "loading" && !error) {
    return (
      <div className="settings-panel-loading">
        <Spinner size={18} label={t.mailLoading} />
      </div>
    );
  }

  if (state === "failed") {
    // The list was never read: storing anything now would replace the rules on the server.
    return (
      <div className="settings-filters">
        <p className="settings-error" role="alert">
          {error}
        </p>
        <Button variant="secondary" size="sm" onClick={load}>
          {t.filtersRetry}
        </Button>
      </div>
    );
  }

  return (
    <div className="settings-filters">
      {rules.length > 0 && (
        <ul className="settings-rule-list">
          {rules.map((rule, index) => (
            <li key={rule.id} className="settings-rule-row">
              <input
                type="checkbox"
                checked={rule.enabled}
                disabled={busy}
                aria-label={rule.name.trim() || ruleSummary(t, rule)}
                onChange={() =>
                  void store(
                    rules.map((r) => (r.id === rule.id ? { ...r, enabled: !r.enabled } : r)),
                  )
                }
              />
              <button
                type="button"
                className="settings-rule-body"
                disabled={busy}
                onClick={() => {
                  setError(null);
                  setEditing(copyRule(rule));
                }}
              >
                {rule.name.trim() && <strong>{rule.name}</strong>}
                <span className="settings-rule-summary">{ruleSummary(t, rule)}</span>
              </button>
              <IconButton
                label={t.filtersMoveUp}
                icon={ArrowUp}
                size="sm"
                disabled={busy || index === 0}
                onClick={() => void store(moved(rules, index, -1))}
              />
              <IconButton
                label={t.filtersMoveDown}
                icon={ArrowDown}
                size="sm"
                disabled={busy || index === rules.length - 1}
                onClick={() => void store(moved(rules, index, 1))}
              />
              <IconButton
                label={t.filterDelete}
                icon={Trash2}
                size="sm"
                disabled={busy}
                onClick={() => void store(rules.filter((r) => r.id !== rule.id))}
              />
            </li>
          ))}
        </ul>
      )}
      {editing ? (
        <RuleEditor
          rule={editing}
          folders={folders}
          busy={busy}
          onChange={setEditing}
          onCancel={() => {
            setEditing(null);
            setError(null);
          }}
          onSave={() => void saveEdited()}
        />
      ) : (
        <Button
          variant="secondary"
          size="sm"
          icon={Plus}
          disabled={busy}
          onClick={() => {
            setError(null);
            setEditing(newRule());
          }}
        >
          {t.filterAddRule}
        </Button>
      )}
      {error && (
        <p className="settings-error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}

interface RuleEditorProps {
  rule: FilterRule;
  folders: string[];
  busy: boolean;
  onChange: (rule: FilterRule) => void;
  onCancel: () => void;
  onSave: () => void;
}

function RuleEditor({ rule, folders, busy, onChange, onCancel, onSave }: RuleEditorProps) {
  const t = useTexts();
  const deleting = hasAction(rule, "delete");
  const fileInto = rule.actions.find((a) => a.type === "fileInto");
  const setCondition = (index: number, patch: Partial<FilterRule["conditions"][number]>) =>
    onChange({
      ...rule,
      conditions: rule.conditions.map((c, i) => (i === index ? { ...c, ...patch } : c)),
    });
  // A stored folder that no longer exists stays selectable, so the rule is shown as it is.
  const choices =
    fileInto && fileInto.mailbox && !folders.includes(fileInto.mailbox)
      ? [fileInto.mailbox, ...folders]
      : folders;
  return (
    <div className="settings-rule-editor">
      <input
        type="text"
        className="settings-input"
        value={rule.name}
        placeholder={t.filterNamePlaceholder}
        aria-label={t.filterNamePlaceholder}
        onChange={(e) => onChange({ ...rule, name: e.target.value })}
      />
      <div className="settings-rule-heading">
        <span>{t.filterWhen}</span>
        {rule.conditions.length > 1 && (
          <Segmented
            label={t.filterMatchLabel}
            value={rule.match}
            options={[
              { value: "all", label: t.filterMatchAll },
              { value: "any", label: t.filterMatchAny },
            ]}
            onChange={(match) => onChange({ ...rule, match })}
          />
        )}
      </div>
      {rule.conditions.map((c, index) => (
        <div className="settings-condition" key={index}>
          <select
            value={c.field}
            aria-label={t.filtersFieldLabel}
            onChange={(e) => setCondition(index, { field: e.target.value as FilterField })}
          >
            {FIELDS.map((f) => (
              <option key={f} value={f}>
                {fieldLabel(t, f)}
              </option>
            ))}
          </select>
          <select
            value={c.op}
            aria-label={t.filtersOpLabel}
            onChange={(e) => setCondition(index, { op: e.target.value as FilterOp })}
          >
            <option value="contains">{t.filterOpContains}</option>
            <option value="is">{t.filterOpIs}</option>
          </select>
          <input
            type="text"
            className="settings-input"
            value={c.value}
            placeholder={t.filterValuePlaceholder}
            aria-label={t.filterValuePlaceholder}
            onChange={(e) => setCondition(index, { value: e.target.value })}
          />
          {rule.conditions.length > 1 && (
            <IconButton
              label={t.filterRemoveCondition}
              icon={X}
              size="sm"
              onClick={() =>
                onChange({ ...rule, conditions: rule.conditions.filter((_, i) => i !== index) })
              }
            />
          )}
        </div>
      ))}
      <Button
        variant="ghost"
        size="sm"
        icon={Plus}
        onClick={() =>
          onChange({
            ...rule,
            conditions: [...rule.conditions, { field: "from", op: "contains", value: "" }],
          })
        }
      >
        {t.filterAddCondition}
      </Button>
      <div className="settings-rule-heading">
        <span>{t.filterDo}</span>
      </div>
      {ACTIONS.map((type) => (
        <div className="settings-action" key={type}>
          <label>
            <input
              type="checkbox"
              checked={hasAction(rule, type)}
              disabled={deleting && type !== "delete"}
              onChange={(e) =>
                onChange({
                  ...rule,
                  actions: toggleAction(rule.actions, type, e.target.checked, folders),
                })
              }
            />
            {type === "fileInto" ? t.filterActionFileInto : null}
            {type === "markRead" ? t.filterActionMarkRead : null}
            {type === "star" ? t.filterActionStar : null}
            {type === "delete" ? t.filterActionDelete : null}
          </label>
          {type === "fileInto" && fileInto && (
            <select
              value={fileInto.mailbox}
              aria-label={t.filterActionFileInto}
              disabled={deleting}
              onChange={(e) =>
                onChange({ ...rule, actions: chooseFolder(rule.actions, e.target.value) })
              }
            >
              {choices.map((name) => (
                <option key={name} value={name}>
                  {name}
                </option>
              ))}
            </select>
          )}
        </div>
      ))}
      <div className="settings-rule-footer">
        <Button variant="ghost" size="sm" onClick={onCancel}>
          {t.filterCancel}
        </Button>
        <Button size="sm" disabled={busy} onClick={onSave}>
          {busy && <Spinner size={14} />}
          {t.filterSaveRule}
        </Button>
      </div>
    </div>
  );
}
