// The pair of selects that shows and edits one grant's access level and send permission, used
// wherever a mailbox grant is edited (the user's own sharing and the administration console).
// A send permission always comes with managing access.
import { useTexts } from "../i18n/locale-store";
import "./AccessControls.css";

/** How a delegate may send from the mailbox: not at all, as the owner, or on the owner's behalf. */
export type SendMode = "none" | "as" | "on_behalf";

export interface AccessControlsProps {
  canWrite: boolean;
  sendMode: SendMode;
  disabled: boolean;
  onChange: (canWrite: boolean, sendMode: SendMode) => void;
}

export function AccessControls({ canWrite, sendMode, disabled, onChange }: AccessControlsProps) {
  const t = useTexts();
  const level = !canWrite && sendMode === "none" ? "read" : "manage";
  return (
    <span className="kit-access">
      <select
        aria-label={t.delegateAccessLabel}
        value={level}
        disabled={disabled || sendMode !== "none"}
        onChange={(e) => onChange(e.target.value === "manage", sendMode)}
      >
        <option value="read">{t.delegateReadOnly}</option>
        <option value="manage">{t.delegateManage}</option>
      </select>
      <select
        aria-label={t.delegateSendLabel}
        value={sendMode}
        disabled={disabled}
        onChange={(e) => {
          const mode = e.target.value as SendMode;
          onChange(mode === "none" ? canWrite : true, mode);
        }}
      >
        <option value="none">{t.delegateSendNone}</option>
        <option value="as">{t.delegateSendAs}</option>
        <option value="on_behalf">{t.delegateSendOnBehalf}</option>
      </select>
    </span>
  );
}
