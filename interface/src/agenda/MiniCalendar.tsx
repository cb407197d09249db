import { ChevronLeft, ChevronRight } from "lucide-react";
import { useState } from "react";
import { IconButton } from "../kit/IconButton";
import type { Texts } from "../i18n/en";
import { firstOfMonth, monthGrid, sameDay } from "./dateRules";
import { dayLabel, miniHeading, weekdayNames } from "./formatting";

export interface MiniCalendarProps {
  anchor: Date;
  today: Date;
  locale: string;
  texts: Texts;
  onPick: (day: Date) => void;
}

/** A month of its own with its own arrows; picking a day makes it the anchor. */
export function MiniCalendar({ anchor, today, locale, texts, onPick }: MiniCalendarProps) {
  const [shown, setShown] = useState(() => firstOfMonth(anchor));
  const [followed, setFollowed] = useState(anchor);
  if (followed.getTime() !== anchor.getTime()) {
    // The anchor moved elsewhere: show its month.
    setFollowed(anchor);
    setShown(firstOfMonth(anchor));
  }
  const days = monthGrid(shown);
  return (
    <div className="agenda-mini">
      <div className="agenda-mini-head">
        <span className="agenda-mini-title">{miniHeading(shown, locale)}</span>
        <IconButton
          size="sm"
          icon={ChevronLeft}
          label={texts.agendaPrevMonth}
          onClick={() => setShown(firstOfMonth(shown, -1))}
        />
        <IconButton
          size="sm"
          icon={ChevronRight}
          label={texts.agendaNextMonth}
          onClick={() => setShown(firstOfMonth(shown, 1))}
        />
      </div>
      <div className="agenda-mini-grid">
        {weekdayNames(locale, "narrow").map((name, i) => (
          <span key={`h${i}`} className="agenda-mini-weekday" aria-hidden="true">
            {name}
          </span>
        ))}
        {days.map((day) => {
          const classes = ["agenda-mini-day"];
          if (day.getMonth() !== shown.getMonth()) classes.push("agenda-mini-day--outside");
          if (sameDay(day, today)) classes.push("agenda-mini-day--today");
          if (sameDay(day, anchor)) classes.push("agenda-mini-day--anchor");
          return (
            <button
              key={day.getTime()}
              type="button"
              className={classes.join(" ")}
              aria-label={dayLabel(day, locale)}
              aria-current={sameDay(day, anchor) ? "date" : undefined}
              onClick={() => onPick(day)}
            >
              {day.getDate()}
            </button>
          );
        })}
      </div>
    </div>
  );
}
