import "./Spinner.css";

export interface SpinnerProps {
  /** Diameter in px. */
  size?: number;
  /** Announced as the status text. */
  label?: string;
  className?: string;
}

/** A turning ring announced as a status. */
export function Spinner({ size = 20, label = "Loading", className }: SpinnerProps) {
  return (
    <span
      role="status"
      aria-label={label}
      className={["kit-spinner", className ?? ""].filter(Boolean).join(" ")}
      style={{ width: size, height: size, borderWidth: Math.max(2, Math.round(size / 10)) }}
    />
  );
}
