// Placement of events in the month cells and the week timetable.
import type { CalendarEvent } from "../api/calendar";
import { dayStart, hourOfDay, nextDayStart, overlapsDay } from "./dateRules";

export const EVENTS_PER_DAY_CELL = 3;
export const HOURS_IN_DAY = 24;
export const HOUR_HEIGHT = 46;
export const MIN_BLOCK_HEIGHT = 18;
export const BLOCK_GAP = 2;

/** The events on a day: all-day first, then by start. */
export function eventsOnDay(events: CalendarEvent[], day: Date): CalendarEvent[] {
  return events
    .filter((e) => overlapsDay(e, day))
    .sort((a, b) => {
      if (a.allDay !== b.allDay) return a.allDay ? -1 : 1;
      return new Date(a.startsAt).getTime() - new Date(b.startsAt).getTime();
    });
}

/** What a month cell shows: at most three chips and the number left over. */
export function monthCell(events: CalendarEvent[], day: Date) {
  const all = eventsOnDay(events, day);
  return {
    shown: all.slice(0, EVENTS_PER_DAY_CELL),
    more: Math.max(0, all.length - EVENTS_PER_DAY_CELL),
  };
}

export interface Block {
  event: CalendarEvent;
  top: number;
  height: number;
  /** Side-by-side placement among overlapping blocks: lane and number of lanes. */
  lane: number;
  lanes: number;
}

/** A timed event's vertical place in a day column, in pixels. */
export function blockPosition(event: CalendarEvent, day: Date): { top: number; height: number } {
  const start = new Date(event.startsAt);
  const end = new Date(event.endsAt);
  const topHours = start.getTime() < dayStart(day).getTime() ? 0 : hourOfDay(start, day);
  const bottomHours = end.getTime() >= nextDayStart(day).getTime() ? 24 : hourOfDay(end, day);
  return {
    top: HOUR_HEIGHT * topHours,
    height: Math.max(MIN_BLOCK_HEIGHT, HOUR_HEIGHT * (bottomHours - topHours) - BLOCK_GAP),
  };
}

/**
 * The blocks of a day column. Blocks that overlap on screen share the width: each group of
 * blocks joined by overlaps is split into lanes, a block taking the first lane free at its top.
 */
export function dayBlocks(events: CalendarEvent[], day: Date): Block[] {
  const placed = eventsOnDay(events, day)
    .filter((e) => !e.allDay)
    .map((event) => ({ event, ...blockPosition(event, day), lane: 0, lanes: 1 }))
    .sort((a, b) => a.top - b.top || b.height - a.height);
  let group: Block[] = [];
  let laneEnds: number[] = [];
  let groupBottom = -1;
  const closeGroup = () => {
    for (const b of group) b.lanes = laneEnds.length;
    group = [];
    laneEnds = [];
  };
  for (const block of placed) {
    if (block.top >= groupBottom) closeGroup();
    let lane = laneEnds.findIndex((bottom) => bottom <= block.top);
    if (lane < 0) {
      lane = laneEnds.length;
      laneEnds.push(0);
    }
    laneEnds[lane] = block.top + block.height;
    block.lane = lane;
    group.push(block);
    groupBottom = Math.max(groupBottom, block.top + block.height);
  }
  closeGroup();
  return placed;
}

/** The hour proposed by a click at `offset` pixels from a column's top. */
export function hourAtOffset(offset: number): number {
  return Math.min(HOURS_IN_DAY - 1, Math.max(0, Math.floor(offset / HOUR_HEIGHT)));
}
