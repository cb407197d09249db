// Reads the event of an iCalendar text (an invitation or an .ics file) with ical.js.
import ICAL from "ical.js";

export interface Invitation {
  /** "REQUEST", "CANCEL", "REPLY", "PUBLISH" or "" when the text names none. */
  method: string;
  summary: string;
  location: string;
  start: Date;
  end: Date;
  allDay: boolean;
  organizer: string;
  repeats: boolean;
}

const withoutMailto = (value: unknown) =>
  typeof value === "string" ? value.replace(/^mailto:/i, "") : "";

/** The first event of the text, or null when the text is not iCalendar or has no event. */
export function readInvitation(text: string): Invitation | null {
  try {
    const calendar = new ICAL.Component(ICAL.parse(text));
    for (const zone of calendar.getAllSubcomponents("vtimezone")) {
      ICAL.TimezoneService.register(zone);
    }
    const vevent = calendar.getFirstSubcomponent("vevent");
    if (!vevent) return null;
    const event = new ICAL.Event(vevent);
    if (!event.startDate) return null;
    const start = event.startDate.toJSDate();
    const end = event.endDate ? event.endDate.toJSDate() : start;
    const method = calendar.getFirstPropertyValue("method");
    return {
      method: typeof method === "string" ? method.toUpperCase() : "",
      summary: event.summary ?? "",
      location: event.location ?? "",
      start,
      end,
      allDay: event.startDate.isDate,
      organizer: withoutMailto(event.organizer),
      repeats: event.isRecurring(),
    };
  } catch {
    return null;
  }
}

/** The parts of a message that hold a calendar. */
export function isCalendarPart(part: { type: string; name: string }): boolean {
  const type = part.type.toLowerCase();
  return type === "text/calendar" || type === "application/ics" || /\.ics$/i.test(part.name ?? "");
}
