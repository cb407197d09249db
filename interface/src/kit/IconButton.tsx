import type { ButtonHTMLAttributes, Ref } from "react";
import type { Icon } from "./Icon";
import "./IconButton.css";

export interface IconButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, "children"> {
  /** Accessible name and tooltip. */
  label: string;
  icon: Icon;
  tone?: "default" | "rail";
  size?: "md" | "sm";
  /** Shown as pressed. */
  active?: boolean;
  ref?: Ref<HTMLButtonElement>;
}

/** An icon-only button whose label is both its accessible name and its tooltip. */
export function IconButton({
  label,
  icon: IconGlyph,
  tone = "default",
  size = "md",
  active = false,
  type = "button",
  className,
  ...rest
}: IconButtonProps) {
  const classes = [
    "kit-icon-button",
    tone === "rail" ? "kit-icon-button--rail" : `kit-icon-button--${size}`,
    active ? "kit-icon-button--active" : "",
    className ?? "",
  ]
    .filter(Boolean)
    .join(" ");
  return (
    <button
      type={type}
      aria-pressed={active}
      {...rest}
      className={classes}
      aria-label={label}
      title={label}
    >
      <IconGlyph size={size === "sm" && tone !== "rail" ? 18 : 20} aria-hidden />
    </button>
  );
}
