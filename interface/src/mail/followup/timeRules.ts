// The moments behind the follow-up and snooze pickers. Every function takes the current moment
// as an argument so that callers (and tests) decide what "now" is; all calendar arithmetic is in
// the local time zone.

/** Unix seconds (rounded down) of a moment. */
export function unixSeconds(moment: Date): number {
  return Math.floor(moment.getTime() / 1000);
}

/** A copy of `day` moved by `days` calendar days, keeping the local time of day. */
function addDays(day: Date, days: number): Date {
  const next = new Date(day.getTime());
  next.setDate(next.getDate() + days);
  return next;
}

/** Local 08:00 on the calendar day `days` after `now`'s. */
function morningAfter(now: Date, days: number): Date {
  const day = addDays(now, days);
  day.setHours(8, 0, 0, 0);
  return day;
}

/** Unix seconds of 23:59:00.000 local time on `day`'s calendar date. */
export function endOfDaySeconds(day: Date): number {
  const end = new Date(day.getTime());
  end.setHours(23, 59, 0, 0);
  return unixSeconds(end);
}

/** `endOfDaySeconds` of the day `days` calendar days after `now`. */
export function dueInDays(now: Date, days: number): number {
  return endOfDaySeconds(addDays(now, days));
}

/**
 * The moment of a date field's "year-month-day" value: the end of that local day. Anything
 * but exactly three numbers (an emptied field, a half-typed date) makes no choice.
 */
export function dueFromDateField(value: string): number | null {
  const parts = value.split("-");
  if (parts.length !== 3 || parts.some((part) => !/^\d+$/.test(part))) return null;
  const [year, month, day] = parts.map(Number);
  const date = new Date(year, month - 1, day);
  // Days that do not exist (a 31st of April) roll over in Date; refuse them instead.
  if (date.getFullYear() !== year || date.getMonth() !== month - 1 || date.getDate() !== day) {
    return null;
  }
  return endOfDaySeconds(date);
}

/** A message's follow-up date, or null when it has none or it cannot be read. */
export function parseDue(value: string | number | null | undefined): Date | null {
  if (value === null || value === undefined || value === "") return null;
  const due = typeof value === "number" ? new Date(value * 1000) : new Date(value);
  return Number.isNaN(due.getTime()) ? null : due;
}

/** A due moment is overdue once it lies before now. */
export function isOverdue(due: Date, now: Date): boolean {
  return due.getTime() < now.getTime();
}

function localMidnight(moment: Date): Date {
  const midnight = new Date(moment.getTime());
  midnight.setHours(0, 0, 0, 0);
  return midnight;
}

/** Whole calendar days from today to the due date (negative in the past). */
export function daysUntil(due: Date, now: Date): number {
  const DAY_MS = 24 * 60 * 60 * 1000;
  // Rounded, so that a day of 23 or 25 hours (a clock change) still counts as one.
  return Math.round((localMidnight(due).getTime() - localMidnight(now).getTime()) / DAY_MS);
}

/** Short month and day in the locale, such as "Sep 3" or "3 sept.". */
export function shortMonthDay(moment: Date, locale: string): string {
  return new Intl.DateTimeFormat(locale, { month: "short", day: "numeric" }).format(moment);
}

/** Full local date and time, for tooltips. */
export function fullDateTime(moment: Date, locale: string): string {
  return new Intl.DateTimeFormat(locale, { dateStyle: "full", timeStyle: "short" }).format(moment);
}

export interface DueLabelTexts {
  flagDueToday: string;
  flagDueTomorrow: string;
}

/** "today", "tomorrow", or the short date of the due day. */
export function relativeDueLabel(
  due: Date,
  now: Date,
  texts: DueLabelTexts,
  locale: string,
): string {
  const days = daysUntil(due, now);
  if (days === 0) return texts.flagDueToday.toLocaleLowerCase(locale);
  if (days === 1) return texts.flagDueTomorrow.toLocaleLowerCase(locale);
  return shortMonthDay(due, locale);
}

export type SnoozeKey = "later" | "tomorrow" | "weekend" | "nextweek";

export interface SnoozeChoice {
  key: SnoozeKey;
  /** The menu text. */
  label: string;
  /** The moment as shown beside the label. */
  when: string;
  /** The moment in Unix seconds. */
  at: number;
}

export interface SnoozeTexts {
  snoozeLaterToday: string;
  snoozeTomorrow: string;
  snoozeWeekend: string;
  snoozeNextWeek: string;
}

/** Days from `weekday` to the next `target` weekday (Sunday 0), a full week when it is today. */
function daysToNext(weekday: number, target: number): number {
  const days = (target - weekday + 7) % 7;
  return days === 0 ? 7 : days;
}

/** The four snooze moments offered at `now`. */
export function snoozeChoices(now: Date, texts: SnoozeTexts, locale: string): SnoozeChoice[] {
  const time = new Intl.DateTimeFormat(locale, { hour: "numeric", minute: "2-digit" });
  const dayAndTime = (moment: Date) =>
    `${new Intl.DateTimeFormat(locale, { weekday: "short" }).format(moment)} ${time.format(moment)}`;

  const later = new Date(now.getTime());
  later.setHours(later.getHours() + 3, 0, 0, 0);
  const tomorrow = morningAfter(now, 1);
  const weekend = morningAfter(now, daysToNext(now.getDay(), 6));
  const nextWeek = morningAfter(now, daysToNext(now.getDay(), 1));

  return [
    {
      key: "later",
      label: texts.snoozeLaterToday,
      when: time.format(later),
      at: unixSeconds(later),
    },
    {
      key: "tomorrow",
      label: texts.snoozeTomorrow,
      when: time.format(tomorrow),
      at: unixSeconds(tomorrow),
    },
    {
      key: "weekend",
      label: texts.snoozeWeekend,
      when: dayAndTime(weekend),
      at: unixSeconds(weekend),
    },
    {
      key: "nextweek",
      label: texts.snoozeNextWeek,
      when: dayAndTime(nextWeek),
      at: unixSeconds(nextWeek),
    },
  ];
}
