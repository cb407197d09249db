// Values shown as chips, each with a button that removes it; optionally followed by a field in
// which Enter or a comma (never typed into the field) adds what was typed, as "Add" does.
import { X } from "lucide-react";
import { useTexts } from "../i18n/locale-store";
import { Button } from "./Button";
import "./ValueChips.css";

export interface Chip {
  key: string;
  label: string;
  /** Drawn highlighted (the first of an ordered list, say). */
  primary?: boolean;
}

export interface ChipTyping {
  value: string;
  onChange: (value: string) => void;
  onAdd: () => void;
  placeholder: string;
  /** The field's accessible name. */
  label: string;
}

export interface ValueChipsProps {
  chips: Chip[];
  onRemove: (chip: Chip) => void;
  disabled?: boolean;
  typing?: ChipTyping;
}

export function ValueChips({ chips, onRemove, disabled = false, typing }: ValueChipsProps) {
  const t = useTexts();
  return (
    <div className="kit-chips">
      {chips.length > 0 && (
        <ul className="kit-chips-list">
          {chips.map((chip) => (
            <li key={chip.key} className={chip.primary ? "kit-chip kit-chip--primary" : "kit-chip"}>
              <span className="kit-chip-text" title={chip.label}>
                {chip.label}
              </span>
              <button
                type="button"
                className="kit-chip-remove"
                aria-label={t.adminRemoveValue(chip.label)}
                title={t.adminRemoveValue(chip.label)}
                disabled={disabled}
                onClick={() => onRemove(chip)}
              >
                <X size={12} aria-hidden />
              </button>
            </li>
          ))}
        </ul>
      )}
      {typing && (
        <div className="kit-chips-typing">
          <input
            className="kit-input"
            value={typing.value}
            placeholder={typing.placeholder}
            aria-label={typing.label}
            disabled={disabled}
            onChange={(event) => typing.onChange(event.target.value.replace(/,/g, ""))}
            onKeyDown={(event) => {
              if (event.key === "Enter" || event.key === ",") {
                event.preventDefault();
                typing.onAdd();
              }
            }}
          />
          <Button variant="ghost" size="sm" disabled={disabled} onClick={typing.onAdd}>
            {t.adminAdd}
          </Button>
        </div>
      )}
    </div>
  );
}
