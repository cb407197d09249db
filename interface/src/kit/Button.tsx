import type { ButtonHTMLAttributes, Ref } from "react";
import type { Icon } from "./Icon";
import "./Button.css";

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: "primary" | "secondary" | "ghost" | "danger";
  size?: "md" | "sm";
  /** Drawn before the text. */
  icon?: Icon;
  /** Full width. */
  block?: boolean;
  ref?: Ref<HTMLButtonElement>;
}

/** A text button. */
export function Button({
  variant = "primary",
  size = "md",
  icon: IconGlyph,
  block = false,
  type = "button",
  className,
  children,
  ...rest
}: ButtonProps) {
  const classes = [
    "kit-button",
    `kit-button--${variant}`,
    `kit-button--${size}`,
    block ? "kit-button--block" : "",
    className ?? "",
  ]
    .filter(Boolean)
    .join(" ");
  return (
    <button type={type} {...rest} className={classes}>
      {IconGlyph && <IconGlyph size={size === "sm" ? 14 : 16} aria-hidden />}
      {children}
    </button>
  );
}
