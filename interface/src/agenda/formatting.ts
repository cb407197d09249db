// Dates and times as the interface language writes them.
import { addDays } from "./dateRules";

const MONDAY_1_JANUARY_2024 = new Date(2024, 0, 1);

export function periodLabelMonth(anchor: Date, locale: string): string {
  return new Intl.DateTimeFormat(locale, { month: "long", year: "numeric" }).format(anchor);
}

/** The Monday and the Sunday as day and short month, then the Sunday's year. */
export function periodLabelWeek(monday: Date, locale: string): string {
  const dayMonth = new Intl.DateTimeFormat(locale, { day: "numeric", month: "short" });
  const sunday = addDays(monday, 6);
  return `${dayMonth.format(monday)} – ${dayMonth.format(sunday)}, ${sunday.getFullYear()}`;
}

/** Monday to Sunday. */
export function weekdayNames(locale: string, width: "short" | "narrow"): string[] {
  const format = new Intl.DateTimeFormat(locale, { weekday: width });
  return Array.from({ length: 7 }, (_, i) => format.format(addDays(MONDAY_1_JANUARY_2024, i)));
}

export function timeLabel(instant: Date, locale: string): string {
  return new Intl.DateTimeFormat(locale, { hour: "numeric", minute: "2-digit" }).format(instant);
}

export function hourLabel(hour: number, locale: string): string {
  return new Intl.DateTimeFormat(locale, { hour: "numeric" }).format(new Date(2024, 0, 1, hour));
}

export function miniHeading(month: Date, locale: string): string {
  return new Intl.DateTimeFormat(locale, { month: "long", year: "numeric" }).format(month);
}

/** A long date for accessible names of day cells. */
export function dayLabel(day: Date, locale: string): string {
  return new Intl.DateTimeFormat(locale, { dateStyle: "full" }).format(day);
}
