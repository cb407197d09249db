// One recipient row (To, Cc or Bcc): chips, a text input, suggestions from recent contacts.
import { X } from "lucide-react";
import { useState, type KeyboardEvent, type ReactNode, type Ref } from "react";
import type { RecentContact } from "../../api/compose";
import { useTexts } from "../../i18n/locale-store";
import { Avatar } from "../../kit/Avatar";
import { commitRecipients, suggestionsFor, type Recipient } from "./composeRules";

export interface RecipientFieldProps {
  label: string;
  value: Recipient[];
  onChange: (next: Recipient[]) => void;
  contacts: readonly RecentContact[];
  /** Enter in an empty input sends the message. */
  onSubmit: () => void;
  inputRef?: Ref<HTMLInputElement>;
  children?: ReactNode;
}

const keyOf = (email: string) => email.trim().toLowerCase();

export function RecipientField({
  label,
  value,
  onChange,
  contacts,
  onSubmit,
  inputRef,
  children,
}: RecipientFieldProps) {
  const t = useTexts();
  const [text, setText] = useState("");
  const [focused, setFocused] = useState(false);
  const [hidden, setHidden] = useState(false);
  const [highlight, setHighlight] = useState(0);
  const shown = focused && !hidden ? suggestionsFor(contacts, value, text) : [];
  const listId = `compose-suggest-${label}`;

  const commit = () => {
    const { added, clear } = commitRecipients(text, value);
    if (added.length > 0) onChange([...value, ...added]);
    if (clear) setText("");
  };
  const pick = (contact: RecentContact) => {
    if (!value.some((r) => keyOf(r.email) === keyOf(contact.email)))
      onChange([...value, { name: contact.name, email: contact.email }]);
    setText("");
    setHighlight(0);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    const typed = text.trim() !== "";
    switch (event.key) {
      case "ArrowDown":
      case "ArrowUp":
        if (shown.length === 0) return;
        event.preventDefault();
        setHighlight(
          (h) => (h + (event.key === "ArrowDown" ? 1 : shown.length - 1)) % shown.length,
        );
        return;
      case "Enter":
        if (shown.length > 0) {
          event.preventDefault();
          pick(shown[Math.min(highlight, shown.length - 1)]);
        } else if (typed) {
          event.preventDefault();
          commit();
        } else {
          event.preventDefault();
          onSubmit();
        }
        return;
      case ",":
      case ";":
      case "Tab":
        if (!typed) return;
        event.preventDefault();
        commit();
        return;
      case "Escape":
        if (shown.length > 0) {
          event.preventDefault();
          event.stopPropagation();
          setHidden(true);
        }
        return;
      case "Backspace":
        if (text === "" && value.length > 0) onChange(value.slice(0, -1));
        return;
    }
  };

  return (
    <div className="compose__row compose__recipients">
      <span className="compose__row-label">{label}</span>
      <div className="compose__chips">
        {value.map((r) => {
          const chipLabel = r.name?.trim() ? r.name : r.email;
          return (
            <span
              key={keyOf(r.email)}
              className={`compose__chip${r.invalid ? " compose__chip--invalid" : ""}`}
              title={r.email}
              data-invalid={r.invalid ? "true" : undefined}
            >
              <Avatar name={chipLabel ?? r.email} email={r.email} size="sm" />
              <span className="compose__chip-name">{chipLabel}</span>
              <button
                type="button"
                aria-label={t.removeRecipient(chipLabel ?? r.email)}
                onClick={() => onChange(value.filter((x) => x !== r))}
              >
                <X size={12} aria-hidden />
              </button>
            </span>
          );
        })}
        <div className="compose__recipient-input">
          <input
            ref={inputRef}
            aria-label={label}
            value={text}
            role="combobox"
            aria-expanded={shown.length > 0}
            aria-controls={listId}
            autoComplete="off"
            onChange={(event) => {
              setText(event.target.value);
              setHighlight(0);
            }}
            onKeyDown={onKeyDown}
            onFocus={() => {
              setFocused(true);
              setHidden(false);
            }}
            onBlur={() => {
              setFocused(false);
              commit();
            }}
          />
          {shown.length > 0 && (
            <ul
              className="compose__suggestions"
              id={listId}
              role="listbox"
              aria-label={t.contactSuggestions}
            >
              {shown.map((c, i) => (
                <li
                  key={c.email}
                  role="option"
                  aria-selected={i === highlight}
                  className={i === highlight ? "compose__suggestion--current" : undefined}
                  onMouseEnter={() => setHighlight(i)}
                  // Picking keeps the focus in the input.
                  onMouseDown={(event) => {
                    event.preventDefault();
                    pick(c);
                  }}
                >
                  <Avatar name={c.name?.trim() ? c.name : c.email} email={c.email} size="sm" />
                  {c.name?.trim() && <span className="compose__suggestion-name">{c.name}</span>}
                  <span className="compose__suggestion-email">{c.email}</span>
                </li>
              ))}
            </ul>
          )}
        </div>
      </div>
      {children}
    </div>
  );
}
