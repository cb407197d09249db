import { Sparkles } from "lucide-react";
import { useTexts } from "../i18n/locale-store";
import type { Icon } from "../kit/Icon";
import "./frame.css";

export interface ComingSoonPlaceholderProps {
  title?: string;
  body?: string;
  Icon?: Icon;
}

/** Stands in for a part of the workspace that is not there yet. */
export function ComingSoonPlaceholder({
  title,
  body,
  Icon = Sparkles,
}: ComingSoonPlaceholderProps) {
  const t = useTexts();
  return (
    <section className="frame-coming-soon" aria-label={title ?? t.comingSoonTitle}>
      <span className="frame-coming-soon-icon">
        <Icon size={28} aria-hidden />
      </span>
      <h2>{title ?? t.comingSoonTitle}</h2>
      <p>{body ?? t.comingSoonBody}</p>
    </section>
  );
}
