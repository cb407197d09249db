import { useRef, useState } from "react";

export interface InlineEditorProps {
  initial: string;
  label: string;
  placeholder?: string;
  /** Called once, with the trimmed text, when Enter or leaving the field commits a non-blank text. */
  onCommit: (text: string) => void;
  /** Called once when the editor is done: after a commit, a blank commit or Escape. */
  onClose: () => void;
  /** Reports the text as it is typed, so that a reload of the list can show it again. */
  onChange?: (text: string) => void;
  className?: string;
}

/** A one-line field, focused at once, that Enter or leaving commits and Escape abandons. */
export function InlineEditor({
  initial,
  label,
  placeholder,
  onCommit,
  onClose,
  onChange,
  className,
}: InlineEditorProps) {
  const [text, setText] = useState(initial);
  // Enter commits and then the field loses focus as it goes away: only the first counts.
  const done = useRef(false);

  const finish = (commit: boolean) => {
    if (done.current) return;
    done.current = true;
    const trimmed = text.trim();
    if (commit && trimmed !== "") onCommit(trimmed);
    onClose();
  };

  return (
    <input
      autoFocus
      className={className ?? "mail-inline-editor"}
      aria-label={label}
      placeholder={placeholder}
      value={text}
      onChange={(event) => {
        setText(event.target.value);
        onChange?.(event.target.value);
      }}
      onKeyDown={(event) => {
        if (event.key === "Enter") {
          event.preventDefault();
          finish(true);
        } else if (event.key === "Escape") {
          event.preventDefault();
          event.stopPropagation();
          finish(false);
        }
      }}
      onBlur={() => finish(true)}
    />
  );
}
