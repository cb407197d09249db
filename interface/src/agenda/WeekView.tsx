import { useEffect, useRef } from "react";
import type { CalendarEvent } from "../api/calendar";
import { sameDay, weekOf } from "./dateRules";
import { hourLabel, timeLabel, weekdayNames } from "./formatting";
import { dayBlocks, eventsOnDay, HOUR_HEIGHT, HOURS_IN_DAY, hourAtOffset } from "./layout";
import { titleOf } from "./MonthView";

export interface WeekViewProps {
  anchor: Date;
  today: Date;
  events: CalendarEvent[];
  locale: string;
  onOpen: (event: CalendarEvent) => void;
  onNewAt: (day: Date, hour: number) => void;
}

const FIRST_HOUR_SHOWN = 7;

export function WeekView({ anchor, today, events, locale, onOpen, onNewAt }: WeekViewProps) {
  const days = weekOf(anchor);
  const names = weekdayNames(locale, "short");
  const hasAllDay = events.some((e) => e.allDay);
  const body = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (body.current) body.current.scrollTop = FIRST_HOUR_SHOWN * HOUR_HEIGHT;
  }, []);
  return (
    <div className="agenda-week">
      <div className="agenda-week-head">
        <span className="agenda-week-gutter" />
        {days.map((day, i) => (
          <div
            key={day.getTime()}
            className={`agenda-week-dayhead${sameDay(day, today) ? " agenda-week-dayhead--today" : ""}`}
          >
            <span className="agenda-week-dayname">{names[i]}</span>
            <span className="agenda-week-daynum">{day.getDate()}</span>
          </div>
        ))}
      </div>
      {hasAllDay && (
        <div className="agenda-week-allday" data-testid="agenda-allday-strip">
          <span className="agenda-week-gutter" />
          {days.map((day) => (
            <div key={day.getTime()} className="agenda-week-allday-cell">
              {eventsOnDay(events, day)
                .filter((e) => e.allDay)
                .map((event, i) => (
                  <button
                    key={`${event.id}-${event.startsAt}-${i}`}
                    type="button"
                    className="agenda-chip agenda-chip--allday"
                    title={titleOf(event)}
                    onClick={() => onOpen(event)}
                  >
                    <span className="agenda-chip-title">{titleOf(event)}</span>
                  </button>
                ))}
            </div>
          ))}
        </div>
      )}
      <div className="agenda-week-body" ref={body}>
        <div className="agenda-week-hours">
          {Array.from({ length: HOURS_IN_DAY }, (_, hour) => (
            <div key={hour} className="agenda-week-hour" style={{ height: HOUR_HEIGHT }}>
              {hour > 0 && <span>{hourLabel(hour, locale)}</span>}
            </div>
          ))}
        </div>
        {days.map((day) => (
          <div
            key={day.getTime()}
            className="agenda-week-column"
            data-day={day.toISOString()}
            style={{ height: HOURS_IN_DAY * HOUR_HEIGHT }}
            onClick={(e) => {
              const top = e.currentTarget.getBoundingClientRect().top;
              onNewAt(day, hourAtOffset(e.clientY - top));
            }}
          >
            {dayBlocks(events, day).map((block, i) => (
              <button
                key={`${block.event.id}-${block.event.startsAt}-${i}`}
                type="button"
                className="agenda-block"
                title={titleOf(block.event)}
                style={{
                  top: block.top,
                  height: block.height,
                  left: `${(block.lane / block.lanes) * 100}%`,
                  width: `${100 / block.lanes}%`,
                }}
                onClick={(e) => {
                  e.stopPropagation();
                  onOpen(block.event);
                }}
              >
                <span className="agenda-block-title">{titleOf(block.event)}</span>
                <span className="agenda-block-time">
                  {timeLabel(new Date(block.event.startsAt), locale)}
                </span>
              </button>
            ))}
          </div>
        ))}
      </div>
    </div>
  );
}
