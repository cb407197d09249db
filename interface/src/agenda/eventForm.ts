// The editor's values and the event body it writes.
import { addDays, addHours, format, isValid, parse } from "date-fns";
import type { CalendarEvent, CalendarEventBody } from "../api/calendar";
import { isPlausibleAddress } from "../kit/emailAddress";
import { dayStart, deviceTimeZone } from "./dateRules";

export type Repeat = "none" | "daily" | "weekly" | "monthly" | "yearly";
export const REPEATS: Repeat[] = ["none", "daily", "weekly", "monthly", "yearly"];

export interface EventForm {
  title: string;
  allDay: boolean;
  /** "yyyy-MM-dd'T'HH:mm", local. */
  start: string;
  end: string;
  /** "yyyy-MM-dd", local. */
  startDate: string;
  endDate: string;
  location: string;
  notes: string;
  guests: string;
  repeat: Repeat;
}

const DATE_TIME = "yyyy-MM-dd'T'HH:mm";
const DATE = "yyyy-MM-dd";

/** The frequency named by any rule ("FREQ=" and letters, any case); none for anything else. */
export function repeatOf(rule: string | null | undefined): Repeat {
  const found = /FREQ=([A-Za-z]+)/i.exec(rule ?? "");
  const word = found?.[1]?.toLowerCase();
  return word === "daily" || word === "weekly" || word === "monthly" || word === "yearly"
    ? word
    : "none";
}

export function initialForm(event: CalendarEvent | null, proposedStart: Date): EventForm {
  const start = event ? new Date(event.startsAt) : proposedStart;
  const end = event ? new Date(event.endsAt) : addHours(start, 1);
  const allDay = event?.allDay ?? false;
  // The stored end of an all-day event is exclusive: the last day shown is the day before.
  const lastDay = allDay ? addDays(dayStart(end), -1) : start;
  return {
    title: event?.summary ?? "",
    allDay,
    start: format(start, DATE_TIME),
    end: format(end, DATE_TIME),
    startDate: format(start, DATE),
    endDate: format(lastDay < start ? start : lastDay, DATE),
    location: event?.location ?? "",
    notes: event?.description ?? "",
    guests: (event?.attendees ?? []).join(", "),
    repeat: repeatOf(event?.recurrence),
  };
}

/** The guests field split on white space, commas and semicolons, keeping addresses. */
export function guestList(text: string): string[] {
  return text.split(/[\s,;]+/).filter((piece) => piece.includes("@"));
}

/** The pieces of the guests field that are not addresses one can invite, in the order typed. */
export function invalidGuests(text: string): string[] {
  return text.split(/[\s,;]+/).filter((piece) => piece !== "" && !isPlausibleAddress(piece));
}

export type FormResult =
  | { ok: true; body: CalendarEventBody }
  | { ok: false; reason: "blankTitle" | "endBeforeStart" | "badDate" }
  | { ok: false; reason: "badGuests"; guests: string[] };

/**
 * The body to send, or why not. A rule the editor did not write (BYDAY, COUNT, exceptions...) is
 * kept as it was while its frequency stays chosen, so opening and saving an imported event does
 * not change when it happens.
 */
export function eventBody(
  form: EventForm,
  original: CalendarEvent | null,
  timeZone: string = deviceTimeZone(),
): FormResult {
  const summary = form.title.trim();
  if (!summary) return { ok: false, reason: "blankTitle" };
  let start: Date;
  let end: Date;
  const reference = new Date(2000, 0, 1);
  if (form.allDay) {
    start = parse(form.startDate, DATE, reference);
    end = addDays(parse(form.endDate, DATE, reference), 1);
    if (!isValid(start) || !isValid(end)) return { ok: false, reason: "badDate" };
    if (end.getTime() <= start.getTime()) return { ok: false, reason: "endBeforeStart" };
  } else {
    start = parse(form.start, DATE_TIME, reference);
    end = parse(form.end, DATE_TIME, reference);
    if (!isValid(start) || !isValid(end)) return { ok: false, reason: "badDate" };
    if (end.getTime() < start.getTime()) return { ok: false, reason: "endBeforeStart" };
  }
  const body: CalendarEventBody = {
    summary,
    startsAt: start.toISOString(),
    endsAt: end.toISOString(),
    allDay: form.allDay,
    timeZone,
  };
  const description = form.notes.trim();
  if (description) body.description = description;
  const location = form.location.trim();
  if (location) body.location = location;
  const kept = original?.recurrence;
  if (form.repeat !== "none") {
    body.recurrence =
      kept && repeatOf(kept) === form.repeat ? kept : `FREQ=${form.repeat.toUpperCase()}`;
  } else if (kept && !/FREQ=/i.test(kept)) {
    // A series of listed dates only (no rule) shows as not repeating; saving keeps its dates.
    body.recurrence = kept;
  }
  const wrong = invalidGuests(form.guests);
  if (wrong.length > 0) return { ok: false, reason: "badGuests", guests: wrong };
  const attendees = guestList(form.guests);
  if (attendees.length > 0) body.attendees = attendees;
  return { ok: true, body };
}
