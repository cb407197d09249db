import { CalendarClock } from "lucide-react";
import { useLocale } from "../../i18n/locale-store";
import { fullDateTime, isOverdue, parseDue, shortMonthDay } from "./timeRules";
import "./followup.css";

export interface DueBadgeProps {
  /** The message; only its follow-up date is read. */
  email: { "kiv:flagDue"?: string | null };
  /** The current moment; the clock when left out. */
  now?: Date;
}

/** The follow-up date of a list row: nothing without one, red once it has passed. */
export function DueBadge({ email, now }: DueBadgeProps) {
  const { language } = useLocale();
  const due = parseDue(email["kiv:flagDue"]);
  if (!due) return null;
  const overdue = isOverdue(due, now ?? new Date());
  return (
    <span
      className={overdue ? "mail-due-badge mail-due-badge--overdue" : "mail-due-badge"}
      title={fullDateTime(due, language)}
      data-overdue={overdue || undefined}
    >
      <CalendarClock size={12} aria-hidden />
      {shortMonthDay(due, language)}
    </span>
  );
}
