// Calendar operations over the server's JSON calendar endpoints.
import type { JmapEngine } from "./core";
import { JmapError } from "./jmapError";

/** One event, or one occurrence of a repeating event (which keeps its series' id). */
export interface CalendarEvent {
  id: string;
  summary: string;
  /** ISO 8601 UTC instant with milliseconds. */
  startsAt: string;
  /** Exclusive. */
  endsAt: string;
  allDay: boolean;
  location?: string;
  description?: string;
  attendees?: string[];
  recurrence?: string | null;
  /** IANA zone whose wall clock the repetition follows. */
  timeZone?: string;
  /** Set on a copy accepted from someone else's invitation. */
  organizer?: string;
  /** On a listed occurrence of a repeating event: the start its rule gives it. */
  recurrenceId?: string;
  /** On the organiser's event: each guest's answer ("accepted", "declined", "tentative"). */
  replies?: Record<string, string>;
}

/** The own time and texts of one occurrence of a repeating event. */
export interface OccurrenceBody {
  summary: string;
  startsAt: string;
  endsAt: string;
  location?: string;
  description?: string;
}

/** What the editor writes: the whole event, without its id. */
export type CalendarEventBody = Omit<
  CalendarEvent,
  "id" | "organizer" | "recurrenceId" | "replies"
>;

async function readJson(res: Response, failureWord: string): Promise<unknown> {
  try {
    return await res.json();
  } catch {
    throw new JmapError(`${failureWord} invalid response`);
  }
}

const eventPath = (id: string) => `/calendar/events/${encodeURIComponent(id)}`;

export async function calendarEvents(
  engine: JmapEngine,
  from: string,
  to: string,
): Promise<CalendarEvent[]> {
  const path =
    `/calendar/events?from=${encodeURIComponent(from)}` + `&to=${encodeURIComponent(to)}`;
  const res = await engine.sendJson("GET", path, undefined, "calendar");
  const parsed = (await readJson(res, "calendar")) as { events?: unknown };
  return Array.isArray(parsed?.events) ? (parsed.events as CalendarEvent[]) : [];
}

export async function getEvent(engine: JmapEngine, id: string): Promise<CalendarEvent> {
  const res = await engine.sendJson("GET", eventPath(id), undefined, "calendar get");
  return (await readJson(res, "calendar get")) as CalendarEvent;
}

export async function createEvent(engine: JmapEngine, body: CalendarEventBody): Promise<unknown> {
  const res = await engine.sendJson("POST", "/calendar/events", body, "calendar create");
  return readJson(res, "calendar create");
}

export async function updateEvent(
  engine: JmapEngine,
  id: string,
  body: CalendarEventBody,
): Promise<void> {
  await engine.sendJson("PUT", eventPath(id), body, "calendar update");
}

export async function deleteEvent(engine: JmapEngine, id: string): Promise<void> {
  await engine.sendJson("DELETE", eventPath(id), undefined, "calendar delete");
}

const occurrencePath = (id: string, recurrenceId: string) =>
  `${eventPath(id)}/occurrences/${encodeURIComponent(recurrenceId)}`;

/** Gives one occurrence of a repeating event its own time and texts. */
export async function changeOccurrence(
  engine: JmapEngine,
  id: string,
  recurrenceId: string,
  body: OccurrenceBody,
): Promise<void> {
  await engine.sendJson("PUT", occurrencePath(id, recurrenceId), body, "calendar update");
}

/** Takes one occurrence out of a repeating event. */
export async function removeOccurrence(
  engine: JmapEngine,
  id: string,
  recurrenceId: string,
): Promise<void> {
  await engine.sendJson("DELETE", occurrencePath(id, recurrenceId), undefined, "calendar delete");
}

/** A guest's answer to an invitation received by mail: the organiser is told, the calendar kept. */
export async function answerInvitation(
  engine: JmapEngine,
  emailId: string,
  answer: "accept" | "decline",
  timeZone: string,
  partId?: string,
): Promise<void> {
  const body: Record<string, string> = { emailId, answer, timeZone };
  if (partId) body.partId = partId;
  await engine.sendJson("POST", "/calendar/invitations/answer", body, "invitation");
}

/** Adds the events of a message's calendar file to the user's calendar. */
export async function addEventsFromMessage(
  engine: JmapEngine,
  emailId: string,
  timeZone: string,
  partId?: string,
): Promise<number> {
  const body: Record<string, string> = { emailId, timeZone };
  if (partId) body.partId = partId;
  const res = await engine.sendJson("POST", "/calendar/events/from-message", body, "calendar add");
  const parsed = (await readJson(res, "calendar add")) as { added?: unknown };
  return typeof parsed?.added === "number" ? parsed.added : 0;
}
