// One labelled start or end field of the event editor: a date for all-day events, else a date
// and time.
export interface DateTimeFieldProps {
  label: string;
  allDay: boolean;
  /** "yyyy-MM-dd", local. */
  date: string;
  /** "yyyy-MM-dd'T'HH:mm", local. */
  dateTime: string;
  onDate: (value: string) => void;
  onDateTime: (value: string) => void;
}

export function DateTimeField({
  label,
  allDay,
  date,
  dateTime,
  onDate,
  onDateTime,
}: DateTimeFieldProps) {
  return (
    <label>
      {label}
      {allDay ? (
        <input
          type="date"
          className="agenda-input"
          value={date}
          onChange={(e) => onDate(e.target.value)}
        />
      ) : (
        <input
          type="datetime-local"
          className="agenda-input"
          value={dateTime}
          onChange={(e) => onDateTime(e.target.value)}
        />
      )}
    </label>
  );
}
