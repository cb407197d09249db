// The agenda's date rules, all in the device's local time; weeks start on Monday.
import {
  addDays as addCalendarDays,
  addMonths,
  differenceInMinutes,
  isSameDay,
  startOfDay,
  startOfMonth,
  startOfWeek,
} from "date-fns";

export const DAYS_IN_MONTH_GRID = 42;
export const DAYS_IN_WEEK = 7;

/** The date at 00:00:00.000. */
export function dayStart(date: Date): Date {
  return startOfDay(date);
}

/** The same time of day the given number of calendar days later. */
export function addDays(date: Date, days: number): Date {
  return addCalendarDays(date, days);
}

/** Local midnight at the start of the next calendar day (23 or 25 hours away on a change of clocks). */
export function nextDayStart(date: Date): Date {
  return addCalendarDays(startOfDay(date), 1);
}

export function mondayOnOrBefore(date: Date): Date {
  return startOfWeek(date, { weekStartsOn: 1 });
}

/** 42 consecutive days from the Monday on or before the first of the date's month. */
export function monthGrid(date: Date): Date[] {
  const first = mondayOnOrBefore(startOfMonth(date));
  return Array.from({ length: DAYS_IN_MONTH_GRID }, (_, i) => addDays(first, i));
}

/** 7 consecutive days from the Monday on or before the date. */
export function weekOf(date: Date): Date[] {
  const monday = mondayOnOrBefore(date);
  return Array.from({ length: DAYS_IN_WEEK }, (_, i) => addDays(monday, i));
}

export function firstOfMonth(date: Date, monthsLater = 0): Date {
  return startOfMonth(addMonths(startOfMonth(date), monthsLater));
}

export type AgendaView = "month" | "week";

/** The instants to load for a view: from its first day's start to the start of the day after its last. */
export function rangeOf(view: AgendaView, anchor: Date): { from: Date; to: Date } {
  const days = view === "month" ? monthGrid(anchor) : weekOf(anchor);
  return { from: dayStart(days[0]), to: nextDayStart(days[days.length - 1]) };
}

export interface Timed {
  startsAt: string;
  endsAt: string;
}

/**
 * Whether an event falls on a local day: it starts before the next local midnight and ends after
 * this one. The next midnight is the calendar's, not 24 hours on, so days of 23 or 25 hours hold
 * exactly their own events. An event of no length belongs to the day it starts on.
 */
export function overlapsDay(event: Timed, day: Date): boolean {
  const start = new Date(event.startsAt).getTime();
  const end = new Date(event.endsAt).getTime();
  const from = dayStart(day).getTime();
  const to = nextDayStart(day).getTime();
  if (start >= to) return false;
  return end > from || (end === start && start >= from);
}

/** Hours (fractional) of the wall clock from the day's midnight to the instant, within 0..24. */
export function hourOfDay(instant: Date, day: Date): number {
  if (instant.getTime() <= dayStart(day).getTime()) return 0;
  if (instant.getTime() >= nextDayStart(day).getTime()) return 24;
  return instant.getHours() + instant.getMinutes() / 60;
}

export function sameDay(a: Date, b: Date): boolean {
  return isSameDay(a, b);
}

export function minutesBetween(a: Date, b: Date): number {
  return differenceInMinutes(b, a);
}

/** The device's IANA time zone, sent with events so repetition follows its wall clock. */
export function deviceTimeZone(): string {
  return Intl.DateTimeFormat().resolvedOptions().timeZone || "UTC";
}
