import { useEffect, useRef, type ClipboardEvent, type KeyboardEvent } from "react";
import "./auth-screens.css";

export interface CodeInputProps {
  length?: number;
  /** At most `length` digits; box i shows character i. */
  value: string;
  onChange: (value: string) => void;
  onComplete?: (value: string) => void;
  disabled?: boolean;
  label: string;
  /** Focus the first box when shown. */
  autoFocus?: boolean;
}

/** Puts `char` at `index` of `value`, padding with empty places, cut to `length`. */
export function setCodeBox(value: string, index: number, char: string, length: number): string {
  const places = Array.from({ length: Math.max(length, value.length) }, (_, i) => value[i] ?? "");
  places[index] = char;
  return places.join("").slice(0, length);
}

/** The digits of a pasted text, at most `length` of them. */
export function pastedDigits(text: string, length: number): string {
  return text.replace(/\D/g, "").slice(0, length);
}

/** A row of one-digit boxes for a one-time code. */
export function CodeInput({
  length = 6,
  value,
  onChange,
  onComplete,
  disabled = false,
  label,
  autoFocus = false,
}: CodeInputProps) {
  const boxes = useRef<(HTMLInputElement | null)[]>([]);
  const focusBox = (index: number) => boxes.current[index]?.focus();

  useEffect(() => {
    if (autoFocus) boxes.current[0]?.focus();
  }, [autoFocus]);

  const put = (index: number, char: string): string => {
    const next = setCodeBox(value, index, char, length);
    onChange(next);
    return next;
  };

  const onType = (index: number, text: string) => {
    const digits = text.replace(/\D/g, "");
    if (digits === "") return;
    const next = put(index, digits[digits.length - 1]);
    if (index + 1 < length) focusBox(index + 1);
    if (next.length === length) onComplete?.(next);
  };

  const onKeyDown = (index: number, event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Backspace") {
      event.preventDefault();
      if ((value[index] ?? "") === "" && index > 0) {
        put(index - 1, "");
        focusBox(index - 1);
      } else {
        put(index, "");
      }
    } else if (event.key === "ArrowLeft") {
      event.preventDefault();
      if (index > 0) focusBox(index - 1);
    } else if (event.key === "ArrowRight") {
      event.preventDefault();
      if (index < length - 1) focusBox(index + 1);
    }
  };

  const onPaste = (event: ClipboardEvent<HTMLDivElement>) => {
    event.preventDefault();
    if (disabled) return;
    const digits = pastedDigits(event.clipboardData.getData("text"), length);
    if (digits === "") return;
    onChange(digits);
    focusBox(Math.min(digits.length, length - 1));
    if (digits.length === length) onComplete?.(digits);
  };

  return (
    <div className="auth-code" role="group" aria-label={label} onPaste={onPaste}>
      {Array.from({ length }, (_, index) => (
        <input
          key={index}
          ref={(element) => {
            boxes.current[index] = element;
          }}
          className="auth-code-box"
          type="text"
          inputMode="numeric"
          pattern="[0-9]*"
          autoComplete={index === 0 ? "one-time-code" : "off"}
          aria-label={`${label} ${index + 1}`}
          value={value[index] ?? ""}
          disabled={disabled}
          onChange={(event) => onType(index, event.target.value)}
          onKeyDown={(event) => onKeyDown(index, event)}
          onFocus={(event) => event.target.select()}
        />
      ))}
    </div>
  );
}
