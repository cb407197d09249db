import type { CalendarEvent } from "../api/calendar";
import { dayStart, monthGrid, sameDay } from "./dateRules";
import { dayLabel, timeLabel, weekdayNames } from "./formatting";
import { monthCell } from "./layout";

export interface MonthViewProps {
  anchor: Date;
  today: Date;
  events: CalendarEvent[];
  locale: string;
  onOpen: (event: CalendarEvent) => void;
  onNewOnDay: (day: Date) => void;
}

export const titleOf = (event: CalendarEvent) => event.summary || "—";

export function MonthView({ anchor, today, events, locale, onOpen, onNewOnDay }: MonthViewProps) {
  const days = monthGrid(anchor);
  return (
    <div className="agenda-month">
      <div className="agenda-month-weekdays" aria-hidden="true">
        {weekdayNames(locale, "short").map((name, i) => (
          <span key={i}>{name}</span>
        ))}
      </div>
      <div className="agenda-month-grid">
        {days.map((day) => {
          const { shown, more } = monthCell(events, day);
          const classes = ["agenda-month-cell"];
          if (day.getMonth() !== anchor.getMonth()) classes.push("agenda-month-cell--outside");
          if (sameDay(day, today)) classes.push("agenda-month-cell--today");
          return (
            <div
              key={day.getTime()}
              className={classes.join(" ")}
              data-day={dayStart(day).toISOString()}
              aria-label={dayLabel(day, locale)}
              role="group"
              onClick={() => onNewOnDay(day)}
            >
              <span className="agenda-month-daynum">{day.getDate()}</span>
              {shown.map((event, i) => (
                <button
                  key={`${event.id}-${event.startsAt}-${i}`}
                  type="button"
                  className={`agenda-chip${event.allDay ? " agenda-chip--allday" : ""}`}
                  title={titleOf(event)}
                  onClick={(e) => {
                    e.stopPropagation();
                    onOpen(event);
                  }}
                >
                  {!event.allDay && (
                    <span className="agenda-chip-time">
                      {timeLabel(new Date(event.startsAt), locale)}
                    </span>
                  )}
                  <span className="agenda-chip-title">{titleOf(event)}</span>
                </button>
              ))}
              {more > 0 && <span className="agenda-month-more">+{more}</span>}
            </div>
          );
        })}
      </div>
    </div>
  );
}
