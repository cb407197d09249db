import { useTexts } from "../i18n/locale-store";
import "./Spinner.css";

export interface SpinnerProps {
  /** Diameter in px. */
  size?: number;
  /** Announced as the status text; "Loading" in the interface's language when not given. */
  label?: string;
  className?: string;
}

/** A turning ring announced as a status. */
export function Spinner({ size = 20, label, className }: SpinnerProps) {
  const t = useTexts();
  return (
    <span
      role="status"
      aria-label={label ?? t.spinnerLoading}
      className={["kit-spinner", className ?? ""].filter(Boolean).join(" ")}
      style={{ width: size, height: size, borderWidth: Math.max(2, Math.round(size / 10)) }}
    />
  );
}
