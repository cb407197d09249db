import "./Segmented.css";

export interface SegmentedOption<T extends string> {
  value: T;
  label: string;
}

export interface SegmentedProps<T extends string> {
  /** The group's accessible name. */
  label: string;
  options: readonly SegmentedOption<T>[];
  /** The chosen value; null when nothing is chosen yet. */
  value: T | null;
  onChange: (value: T) => void;
  disabled?: boolean;
  size?: "md" | "sm";
}

/**
 * A row of mutually exclusive choices. The chosen one is filled with the accent and reported
 * as pressed; the others are plain and outlined, so what is chosen is never in doubt.
 */
export function Segmented<T extends string>({
  label,
  options,
  value,
  onChange,
  disabled = false,
  size = "sm",
}: SegmentedProps<T>) {
  return (
    <div className={`kit-segmented kit-segmented--${size}`} role="group" aria-label={label}>
      {options.map((option) => (
        <button
          key={option.value}
          type="button"
          className="kit-segmented-option"
          aria-pressed={option.value === value}
          disabled={disabled}
          onClick={() => {
            if (option.value !== value) onChange(option.value);
          }}
        >
          {option.label}
        </button>
      ))}
    </div>
  );
}
