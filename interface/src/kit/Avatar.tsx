import { AVATAR_PALETTE } from "./tokens";
import "./Avatar.css";

/**
 * Up to two initials: "?" for a blank name, the first two characters of a single word, else
 * the first characters of the first and last words; in upper case.
 */
export function avatarInitials(name: string): string {
  const words = name.trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return "?";
  if (words.length === 1) return [...words[0]].slice(0, 2).join("").toUpperCase();
  const first = [...words[0]][0];
  const last = [...words[words.length - 1]][0];
  return (first + last).toUpperCase();
}

/**
 * The palette colour of a person: a 31-based hash of the e-mail address (of the name when
 * there is no address), so that one address always gets one colour.
 */
export function avatarColor(name: string, email?: string | null): string {
  const key = email ?? name;
  let hash = 0;
  for (let i = 0; i < key.length; i++) {
    hash = (Math.imul(hash, 31) + key.charCodeAt(i)) | 0;
  }
  return AVATAR_PALETTE[Math.abs(hash) % AVATAR_PALETTE.length];
}

export interface AvatarProps {
  name: string;
  email?: string | null;
  size?: "sm" | "md" | "lg";
  className?: string;
}

/**
 * A round badge with white initials on a palette colour. It is pure decoration beside the name it
 * stands for: hidden from assistive technology, its initials drawn by the style sheet from
 * `data-initials` rather than being text of the page.
 */
export function Avatar({ name, email, size = "md", className }: AvatarProps) {
  return (
    <span
      aria-hidden="true"
      className={["kit-avatar", `kit-avatar--${size}`, className ?? ""].filter(Boolean).join(" ")}
      style={{ backgroundColor: avatarColor(name, email) }}
      data-initials={avatarInitials(name)}
    />
  );
}
