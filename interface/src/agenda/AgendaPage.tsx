// The agenda screen: month grid or week timetable, the mini calendar and the event editor.
import { ChevronLeft, ChevronRight, Plus } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useSearchParams } from "react-router-dom";
import type { CalendarEvent, CalendarEventBody, OccurrenceBody } from "../api/calendar";
import type { ChangeCallback } from "../api/changeStream";
import { CHANGE_FOLD_MS, useLiveChanges, type ChangeHandler } from "../api/liveChanges";
import { RecordStore } from "../api/recordStore";
import { useStoreMemo } from "../api/useStoreMemo";
import { useWorkspace } from "../api/WorkspaceProvider";
import { useLocale, useTexts } from "../i18n/locale-store";
import { Button } from "../kit/Button";
import { Segmented } from "../kit/Segmented";
import { IconButton } from "../kit/IconButton";
import { useIsNarrow } from "../kit/isNarrow";
import { Spinner } from "../kit/Spinner";
import "./agenda.css";
import {
  addDays,
  dayStart,
  firstOfMonth,
  mondayOnOrBefore,
  rangeOf,
  type AgendaView,
} from "./dateRules";
import { EventEditor, type EditScope } from "./EventEditor";
import { periodLabelMonth, periodLabelWeek } from "./formatting";
import { MiniCalendar } from "./MiniCalendar";
import { MonthView } from "./MonthView";
import { WeekView } from "./WeekView";

/** The calls the screen makes; the workspace client in the product. */
export interface AgendaCalendar {
  calendarEvents(from: string, to: string): Promise<CalendarEvent[]>;
  getEvent(id: string): Promise<CalendarEvent>;
  createEvent(body: CalendarEventBody): Promise<unknown>;
  updateEvent(id: string, body: CalendarEventBody): Promise<void>;
  deleteEvent(id: string): Promise<void>;
  changeOccurrence(id: string, recurrenceId: string, body: OccurrenceBody): Promise<void>;
  removeOccurrence(id: string, recurrenceId: string): Promise<void>;
  /** Follows the server's change stream until it ends or `signal` is cancelled. */
  subscribeChanges?(
    onChange: ChangeCallback,
    signal?: AbortSignal,
    types?: string[],
  ): Promise<void>;
}

export interface AgendaScreenProps {
  calendar: AgendaCalendar;
  /** The clock; the wall clock in the product. */
  now?: () => Date;
  confirm?: (question: string) => boolean;
  /** The day to open on (local midnight); today when not given. */
  initialDay?: Date;
  /** Where the events read are kept: the session's store in the product, so that the agenda
   * shown again draws the period at once while it is read anew; the screen's own otherwise. */
  store?: RecordStore;
}

/** The store note under which the events of a period are kept. */
const periodKey = (from: Date, to: Date) => `agenda:${from.toISOString()}|${to.toISOString()}`;

const DEFAULT_START_HOUR = 9;
const NO_EVENTS: CalendarEvent[] = [];
/** The change-stream type the server names when the calendar changes. */
export const CALENDAR_CHANGE_TYPE = "CalendarEvent";
const CALENDAR_TYPES = [CALENDAR_CHANGE_TYPE];

interface EditorState {
  /** The event the form edits: the series, the clicked occurrence, or null for a new one. */
  event: CalendarEvent | null;
  proposedStart: Date;
  /** The clicked occurrence of a repeating event, and what the editor changes of it. */
  occurrence?: CalendarEvent;
  scope?: EditScope;
}

export function AgendaScreen({
  calendar,
  now = () => new Date(),
  confirm = (question) => globalThis.confirm(question),
  initialDay,
  store,
}: AgendaScreenProps) {
  const t = useTexts();
  const { language } = useLocale();
  const narrow = useIsNarrow();
  const [today] = useState(() => dayStart(now()));
  const [view, setView] = useState<AgendaView>("month");
  const [anchor, setAnchor] = useState(() => initialDay ?? today);
  const [ownStore] = useState(() => new RecordStore());
  const records = store ?? ownStore;
  const { from: periodFrom, to: periodTo } = rangeOf(view, anchor);
  const shownKey = periodKey(periodFrom, periodTo);
  const events = useStoreMemo(records, () => records.note<CalendarEvent[]>(shownKey) ?? NO_EVENTS, [
    records,
    shownKey,
  ]);
  const [loading, setLoading] = useState(true);
  const [loadFailed, setLoadFailed] = useState(false);
  const [notice, setNotice] = useState<string | null>(null);
  const [editor, setEditor] = useState<EditorState | null>(null);
  const [reloads, setReloads] = useState(0);
  const latest = useRef(0);

  useEffect(() => {
    const request = ++latest.current;
    const { from, to } = rangeOf(view, anchor);
    setLoading(true);
    calendar
      .calendarEvents(from.toISOString(), to.toISOString())
      .then((list) => {
        if (request !== latest.current) return;
        records.setNote(periodKey(from, to), list);
        setLoadFailed(false);
      })
      .catch(() => {
        if (request !== latest.current) return;
        records.setNote(periodKey(from, to), NO_EVENTS);
        setLoadFailed(true);
      })
      .finally(() => {
        if (request === latest.current) setLoading(false);
      });
  }, [calendar, records, view, anchor, reloads]);
  // An answer that comes after the screen closed is not applied.
  useEffect(
    () => () => {
      latest.current = -1;
    },
    [],
  );

  const reload = useCallback(() => setReloads((n) => n + 1), []);

  // Changes made elsewhere (another window, an invitation answered, a
  // cancellation received) show without a click.
  const changeSource = useMemo(() => {
    const subscribe = calendar.subscribeChanges?.bind(calendar);
    return subscribe ? { subscribeChanges: subscribe } : null;
  }, [calendar]);
  useLiveChanges(
    changeSource,
    useMemo(
      (): Record<string, ChangeHandler> => ({
        events: {
          foldMs: CHANGE_FOLD_MS,
          wants: (report) => report.types.includes(CALENDAR_CHANGE_TYPE),
          run: reload,
        },
      }),
      [reload],
    ),
    CALENDAR_TYPES,
  );

  const move = (step: -1 | 1) => {
    setAnchor((a) =>
      view === "month" ? firstOfMonth(a, step) : addDays(mondayOnOrBefore(a), 7 * step),
    );
  };

  const open = (event: CalendarEvent) => {
    setNotice(null);
    if (event.recurrence && event.recurrenceId) {
      // One occurrence first: changing the series takes a deliberate second choice.
      setEditor({
        event,
        proposedStart: new Date(event.startsAt),
        occurrence: event,
        scope: "occurrence",
      });
      return;
    }
    if (!event.recurrence) {
      setEditor({ event, proposedStart: new Date(event.startsAt) });
      return;
    }
    void chooseScope(event, "series");
  };

  const chooseScope = async (occurrence: CalendarEvent, scope: EditScope) => {
    const withScope = (event: CalendarEvent): EditorState => ({
      event,
      proposedStart: new Date(event.startsAt),
      occurrence: occurrence.recurrenceId ? occurrence : undefined,
      scope: occurrence.recurrenceId ? scope : undefined,
    });
    if (scope === "occurrence") {
      setEditor(withScope(occurrence));
      return;
    }
    try {
      const series = await calendar.getEvent(occurrence.id);
      setEditor(withScope(series));
    } catch {
      // Saving the clicked occurrence would move the whole series to it: refuse instead.
      setNotice(t.agendaSeriesOpenError);
    }
  };

  const newAt = (day: Date, hour: number) => {
    const start = dayStart(day);
    start.setHours(hour, 0, 0, 0);
    setNotice(null);
    setEditor({ event: null, proposedStart: start });
  };

  const save = async (body: CalendarEventBody) => {
    const editing = editor?.event;
    const occurrence = editor?.occurrence;
    if (editor?.scope === "occurrence" && occurrence?.recurrenceId) {
      const { summary, startsAt, endsAt, location, description } = body;
      await calendar.changeOccurrence(occurrence.id, occurrence.recurrenceId, {
        summary,
        startsAt,
        endsAt,
        ...(location ? { location } : {}),
        ...(description ? { description } : {}),
      });
    } else if (editing) await calendar.updateEvent(editing.id, body);
    else await calendar.createEvent(body);
    setEditor(null);
    reload();
  };

  const remove = async () => {
    const editing = editor?.event;
    if (!editing) return;
    const occurrence = editor.occurrence;
    if (editor.scope === "occurrence" && occurrence?.recurrenceId)
      await calendar.removeOccurrence(occurrence.id, occurrence.recurrenceId);
    else await calendar.deleteEvent(editing.id);
    setEditor(null);
    reload();
  };

  const label =
    view === "month"
      ? periodLabelMonth(anchor, language)
      : periodLabelWeek(mondayOnOrBefore(anchor), language);

  const newEventButton = (
    <Button icon={Plus} onClick={() => newAt(anchor, DEFAULT_START_HOUR)}>
      {t.agendaNewEvent}
    </Button>
  );

  return (
    <div className={`agenda${narrow ? " agenda--narrow" : ""}`}>
      {!narrow && (
        <aside className="agenda-sidebar">
          {newEventButton}
          <MiniCalendar
            anchor={anchor}
            today={today}
            locale={language}
            texts={t}
            onPick={(day) => setAnchor(dayStart(day))}
          />
        </aside>
      )}
      <section className="agenda-main">
        <div className="agenda-toolbar">
          {narrow && newEventButton}
          <Button variant="secondary" onClick={() => setAnchor(today)}>
            {t.agendaToday}
          </Button>
          <IconButton icon={ChevronLeft} label={t.agendaPrev} onClick={() => move(-1)} />
          <IconButton icon={ChevronRight} label={t.agendaNext} onClick={() => move(1)} />
          <h1 className="agenda-period" aria-live="polite">
            {label}
          </h1>
          {loading && <Spinner size={16} label={t.agendaLoading} />}
          <span className="agenda-spacer" />
          <Segmented
            label={t.agendaViewLabel}
            value={view}
            options={[
              { value: "month", label: t.agendaMonth },
              { value: "week", label: t.agendaWeek },
            ]}
            onChange={setView}
          />
        </div>
        {loadFailed && !loading && (
          <div className="agenda-banner" role="alert">
            <span>{t.agendaLoadError}</span>
            <Button variant="secondary" size="sm" onClick={reload}>
              {t.agendaRetry}
            </Button>
          </div>
        )}
        {notice && (
          <div className="agenda-banner" role="alert">
            <span>{notice}</span>
          </div>
        )}
        {view === "month" ? (
          <MonthView
            anchor={anchor}
            today={today}
            events={events}
            locale={language}
            onOpen={open}
            onNewOnDay={(day) => newAt(day, DEFAULT_START_HOUR)}
          />
        ) : (
          <WeekView
            anchor={anchor}
            today={today}
            events={events}
            locale={language}
            onOpen={open}
            onNewAt={newAt}
          />
        )}
      </section>
      {editor && (
        <EventEditor
          key={editor.scope ?? "event"}
          texts={t}
          event={editor.event}
          proposedStart={editor.proposedStart}
          onSave={save}
          onDelete={remove}
          onClose={() => setEditor(null)}
          confirm={confirm}
          scope={editor.scope}
          onScopeChange={(scope) => editor.occurrence && void chooseScope(editor.occurrence, scope)}
        />
      )}
    </div>
  );
}

/** The "/agenda" route: the screen over the session's workspace client. */
export default function AgendaPage() {
  const { client, store } = useWorkspace();
  const [search] = useSearchParams();
  return (
    <AgendaScreen calendar={client} store={store} initialDay={dayFromParam(search.get("day"))} />
  );
}

/** "2026-12-18" as that day's local midnight; undefined for anything else. */
export function dayFromParam(value: string | null): Date | undefined {
  const match = value === null ? null : /^(\d{4})-(\d{2})-(\d{2})$/.exec(value);
  if (!match) return undefined;
  const [year, month, day] = [Number(match[1]), Number(match[2]) - 1, Number(match[3])];
  const date = new Date(year, month, day);
  return date.getFullYear() === year && date.getMonth() === month && date.getDate() === day
    ? date
    : undefined;
}
