import { Hand } from "lucide-react";
import "./Logo.css";

export interface LogoProps {
  /** Size of the mark in pixels. */
  size?: number;
  /** Follow the mark with the wordmark. */
  wordmark?: boolean;
  /** Drawn on a dark background (the rail or the brand column). */
  onDark?: boolean;
}

/** The product mark: a hand in the accent colour, optionally followed by the wordmark. */
export function Logo({ size = 32, wordmark = false, onDark = false }: LogoProps) {
  return (
    <span className={`frame-logo${onDark ? " frame-logo--dark" : ""}`}>
      <span
        className="frame-logo-mark"
        role="img"
        aria-label="kiv"
        style={{ width: size, height: size }}
      >
        <Hand size={Math.round(size * 0.62)} aria-hidden />
      </span>
      {wordmark && (
        <span className="frame-logo-word" aria-hidden>
          kiv
        </span>
      )}
    </span>
  );
}
