export interface ShortDateOptions {
  /** Formatting conventions; the system's when left out. */
  locale?: string;
  /** Time zone; the local one when left out. */
  timeZone?: string;
}

function calendarDay(date: Date, timeZone: string | undefined): string {
  const parts = new Intl.DateTimeFormat("en-US", {
    timeZone,
    year: "numeric",
    month: "2-digit",
    day: "2-digit",
  }).formatToParts(date);
  const part = (type: Intl.DateTimeFormatPartTypes) =>
    parts.find((p) => p.type === type)?.value ?? "";
  return `${part("year")}-${part("month")}-${part("day")}`;
}

/**
 * A date for a list row, in the system's conventions: the time for today, day and short month
 * for this year, and day, short month and year before. An unreadable date gives "".
 */
export function formatShortDate(
  date: Date | string | number,
  now: Date = new Date(),
  options: ShortDateOptions = {},
): string {
  const when = date instanceof Date ? date : new Date(date);
  if (Number.isNaN(when.getTime())) return "";
  const { locale, timeZone } = options;
  const day = calendarDay(when, timeZone);
  const today = calendarDay(now, timeZone);
  let format: Intl.DateTimeFormatOptions;
  if (day === today) format = { hour: "2-digit", minute: "2-digit" };
  else if (day.slice(0, 4) === today.slice(0, 4)) format = { day: "numeric", month: "short" };
  else format = { day: "numeric", month: "short", year: "numeric" };
  return new Intl.DateTimeFormat(locale, { ...format, timeZone }).format(when);
}
