// The home screen's small rules: the greeting, the first name, the lists and the agenda figures.
import type { CalendarEvent } from "../api/calendar";
import type { Mailbox } from "../api/mailboxes";
import type { Texts } from "../i18n/en";
import { isUnread } from "../kit/isUnread";

export type GreetingKey = "homeGreetingMorning" | "homeGreetingAfternoon" | "homeGreetingEvening";

/** Before 12 the morning, before 18 the afternoon, otherwise the evening (local hour). */
export function greetingKey(hour: number): GreetingKey {
  if (hour < 12) return "homeGreetingMorning";
  if (hour < 18) return "homeGreetingAfternoon";
  return "homeGreetingEvening";
}

/**
 * The name to greet: the first word of the trimmed name; else the e-mail's part before the
 * first "@"; else "" (greeted without a name).
 */
export function firstName(
  identity: { name?: string | null; email?: string | null } | null,
): string {
  const name = identity?.name?.trim() ?? "";
  if (name !== "") return name.split(/\s+/u)[0];
  const email = identity?.email ?? "";
  const at = email.indexOf("@");
  return at >= 0 ? email.slice(0, at) : email;
}

/** "Good morning, Bob" or "Good morning" without a name. */
export function greeting(t: Texts, hour: number, name: string): string {
  const text = t[greetingKey(hour)];
  return name ? `${text}, ${name}` : text;
}

/** The mailbox with role "inbox", else the first one; undefined without mailboxes. */
export function inboxOf(mailboxes: readonly Mailbox[]): Mailbox | undefined {
  return mailboxes.find((m) => m.role === "inbox") ?? mailboxes[0];
}

export type HomeTab = "recent" | "starred" | "unread";

/** Rows a tab shows at most. */
export const ROWS_SHOWN = 6;
/** Messages read for the recent and starred lists. */
export const ROWS_READ = 8;

/** The rows of the selected tab: the unread tab is the recent list without "$seen". */
export function rowsOf<T extends { keywords?: Readonly<Record<string, boolean>> | null }>(
  tab: HomeTab,
  recent: readonly T[],
  starred: readonly T[],
): T[] {
  const list = tab === "starred" ? starred : tab === "unread" ? recent.filter(isUnread) : recent;
  return list.slice(0, ROWS_SHOWN);
}

const DAY_MS = 86_400_000;
/** How far ahead the "Upcoming events" figure looks. */
export const UPCOMING_DAYS = 7;

/** Local midnight of the day `now` falls in. */
export function startOfDay(now: Date): Date {
  return new Date(now.getFullYear(), now.getMonth(), now.getDate());
}

/** The range read from the agenda: from today's midnight to seven days from now (or tomorrow). */
export function agendaRange(now: Date): { from: Date; to: Date } {
  const from = startOfDay(now);
  const tomorrow = new Date(from.getFullYear(), from.getMonth(), from.getDate() + 1);
  const week = new Date(now.getTime() + UPCOMING_DAYS * DAY_MS);
  return { from, to: week > tomorrow ? week : tomorrow };
}

/** Events that have not ended yet and start within the next seven days. */
export function upcomingCount(events: readonly CalendarEvent[], now: Date): number {
  const end = now.getTime() + UPCOMING_DAYS * DAY_MS;
  return events.filter((e) => Date.parse(e.endsAt) > now.getTime() && Date.parse(e.startsAt) < end)
    .length;
}

/** Events that overlap today (local), all-day ones first, then by start. */
export function todaysEvents(events: readonly CalendarEvent[], now: Date): CalendarEvent[] {
  const from = startOfDay(now);
  const to = new Date(from.getFullYear(), from.getMonth(), from.getDate() + 1);
  return events
    .filter((e) => Date.parse(e.startsAt) < to.getTime() && Date.parse(e.endsAt) > from.getTime())
    .sort(
      (a, b) =>
        Number(b.allDay) - Number(a.allDay) ||
        Date.parse(a.startsAt) - Date.parse(b.startsAt) ||
        a.summary.localeCompare(b.summary),
    );
}

/** "2026-12-18": the local day, as the agenda's address names it. */
export function dayParam(day: Date): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${day.getFullYear()}-${pad(day.getMonth() + 1)}-${pad(day.getDate())}`;
}

/** The agenda opened on `day`. */
export function agendaPathFor(day: Date): string {
  return `/agenda?day=${dayParam(day)}`;
}
