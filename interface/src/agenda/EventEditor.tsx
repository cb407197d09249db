import { X } from "lucide-react";
import { useState, type FormEvent } from "react";
import type { CalendarEvent, CalendarEventBody } from "../api/calendar";
import type { Texts } from "../i18n/en";
import { Button } from "../kit/Button";
import { Dialog } from "../kit/Dialog";
import { IconButton } from "../kit/IconButton";
import { Segmented } from "../kit/Segmented";
import { DateTimeField } from "./DateTimeField";
import {
  eventBody,
  initialForm,
  invalidGuests,
  REPEATS,
  type EventForm,
  type Repeat,
} from "./eventForm";

export interface EventEditorProps {
  texts: Texts;
  /** The event to change (for a repeating one, its series), or null for a new one. */
  event: CalendarEvent | null;
  proposedStart: Date;
  onSave: (body: CalendarEventBody) => Promise<void>;
  onDelete: () => Promise<void>;
  onClose: () => void;
  /** A modal yes/no question. */
  confirm: (question: string) => boolean;
  /**
   * For an occurrence of a repeating event: whether the editor changes that occurrence alone
   * (`event` is then the occurrence) or the whole series (`event` is the series).
   */
  scope?: EditScope;
  onScopeChange?: (scope: EditScope) => void;
}

export type EditScope = "occurrence" | "series";

const repeatText = (t: Texts, repeat: Repeat) =>
  ({
    none: t.agendaRepeatNone,
    daily: t.agendaRepeatDaily,
    weekly: t.agendaRepeatWeekly,
    monthly: t.agendaRepeatMonthly,
    yearly: t.agendaRepeatYearly,
  })[repeat];

export function EventEditor({
  texts: t,
  event,
  proposedStart,
  onSave,
  onDelete,
  onClose,
  confirm,
  scope,
  onScopeChange,
}: EventEditorProps) {
  const [form, setForm] = useState<EventForm>(() => initialForm(event, proposedStart));
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // Guests are checked once the user leaves the field or saves, then on every change.
  const [guestsChecked, setGuestsChecked] = useState(false);
  const wrongGuests = guestsChecked ? invalidGuests(form.guests) : [];
  const set = <K extends keyof EventForm>(key: K, value: EventForm[K]) =>
    setForm((f) => ({ ...f, [key]: value }));
  const repeating = Boolean(event?.recurrence);
  const oneOccurrence = repeating && scope === "occurrence";

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (busy) return;
    const result = eventBody(form, event);
    if (!result.ok) {
      if (result.reason === "badGuests") {
        setGuestsChecked(true);
        setError(t.agendaInvalidGuests(result.guests.join(", ")));
      } else if (result.reason !== "blankTitle") setError(t.agendaEndBeforeStart);
      return;
    }
    setError(null);
    setBusy(true);
    try {
      await onSave(result.body);
    } catch {
      setError(t.agendaSaveError);
      setBusy(false);
    }
  };

  const remove = async () => {
    if (!event || busy) return;
    const title = event.summary || "—";
    const question = oneOccurrence
      ? t.agendaDeleteOccurrenceConfirm(title)
      : repeating
        ? t.agendaDeleteSeriesConfirm(title)
        : t.agendaDeleteConfirm(title);
    if (!confirm(question)) return;
    setBusy(true);
    try {
      await onDelete();
    } catch {
      setError(t.agendaDeleteError);
      setBusy(false);
    }
  };

  const heading = event ? t.agendaEditEventTitle : t.agendaNewEventTitle;
  return (
    <Dialog className="agenda-dialog" label={heading} onClose={onClose} onSubmit={submit}>
      <div className="agenda-dialog-head">
        <h2>{heading}</h2>
        <IconButton icon={X} label={t.agendaClose} size="sm" onClick={onClose} />
      </div>
      {event?.organizer && (
        <p className="agenda-dialog-note">{t.agendaInvitedBy(event.organizer)}</p>
      )}
      {scope && onScopeChange && (
        <div className="agenda-scope">
          <Segmented
            label={t.agendaScopeLabel}
            value={scope}
            disabled={busy}
            options={[
              { value: "occurrence", label: t.agendaScopeOccurrence },
              { value: "series", label: t.agendaScopeSeries },
            ]}
            onChange={onScopeChange}
          />
        </div>
      )}
      {repeating && (
        <p className="agenda-dialog-note">
          {oneOccurrence ? t.agendaOccurrenceHint : t.agendaSeriesHint}
        </p>
      )}
      <input
        className="agenda-input agenda-input--title"
        placeholder={t.agendaEventTitle}
        aria-label={t.agendaEventTitle}
        value={form.title}
        autoFocus
        onChange={(e) => set("title", e.target.value)}
      />
      {!oneOccurrence && (
        <label className="agenda-check">
          <input
            type="checkbox"
            checked={form.allDay}
            onChange={(e) => set("allDay", e.target.checked)}
          />
          {t.agendaAllDay}
        </label>
      )}
      <div className="agenda-dialog-row">
        <DateTimeField
          label={t.agendaEventStart}
          allDay={form.allDay}
          date={form.startDate}
          dateTime={form.start}
          onDate={(v) => set("startDate", v)}
          onDateTime={(v) => set("start", v)}
        />
        <DateTimeField
          label={t.agendaEventEnd}
          allDay={form.allDay}
          date={form.endDate}
          dateTime={form.end}
          onDate={(v) => set("endDate", v)}
          onDateTime={(v) => set("end", v)}
        />
      </div>
      {!oneOccurrence && (
        <label>
          {t.agendaRepeat}
          <select
            className="agenda-input"
            value={form.repeat}
            onChange={(e) => set("repeat", e.target.value as Repeat)}
          >
            {REPEATS.map((r) => (
              <option key={r} value={r}>
                {repeatText(t, r)}
              </option>
            ))}
          </select>
        </label>
      )}
      <label>
        {t.agendaEventLocation}
        <input
          className="agenda-input"
          value={form.location}
          onChange={(e) => set("location", e.target.value)}
        />
      </label>
      {!oneOccurrence && (
        <label>
          {t.agendaEventGuests}
          <input
            className="agenda-input"
            placeholder={t.agendaGuestsPlaceholder}
            value={form.guests}
            aria-invalid={wrongGuests.length > 0}
            aria-describedby={wrongGuests.length > 0 ? "agenda-guests-wrong" : undefined}
            onChange={(e) => set("guests", e.target.value)}
            onBlur={() => setGuestsChecked(true)}
          />
          {wrongGuests.length > 0 ? (
            <span id="agenda-guests-wrong" className="agenda-hint agenda-hint--error">
              {t.agendaInvalidGuests(wrongGuests.join(", "))}
            </span>
          ) : (
            <span className="agenda-hint">{t.agendaGuestsHint}</span>
          )}
        </label>
      )}
      <label>
        {t.agendaEventDescription}
        <textarea
          className="agenda-input"
          rows={3}
          value={form.notes}
          onChange={(e) => set("notes", e.target.value)}
        />
      </label>
      {error && (
        <p className="agenda-error" role="alert">
          {error}
        </p>
      )}
      <div className="agenda-dialog-actions">
        {event && (
          <Button variant="danger" disabled={busy} onClick={remove}>
            {t.agendaDelete}
          </Button>
        )}
        <span className="agenda-spacer" />
        <Button variant="secondary" onClick={onClose}>
          {t.agendaCancel}
        </Button>
        <Button type="submit" disabled={busy || !form.title.trim() || wrongGuests.length > 0}>
          {t.agendaSave}
        </Button>
      </div>
    </Dialog>
  );
}
