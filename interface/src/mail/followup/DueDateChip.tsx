import { CalendarClock } from "lucide-react";
import { useId } from "react";
import { useLocale, useTexts } from "../../i18n/locale-store";
import { dueFromDateField, dueInDays, isOverdue, parseDue, relativeDueLabel } from "./timeRules";
import { usePopover } from "./usePopover";
import "./followup.css";

export interface DueDateChipProps {
  /** The message's follow-up date (`kiv:flagDue`), or none. */
  due: string | null | undefined;
  /** Called once per choice: Unix seconds, or null to clear the date. */
  onSet: (due: number | null) => void;
  /** The current moment; the clock when left out. */
  now?: () => Date;
}

/** The follow-up date of the open conversation, with a menu of dates. */
export function DueDateChip({ due, onSet, now = () => new Date() }: DueDateChipProps) {
  const texts = useTexts();
  const { language } = useLocale();
  const popover = usePopover();
  const dateFieldId = useId();
  const moment = now();
  const dueDate = parseDue(due);
  const overdue = dueDate !== null && isOverdue(dueDate, moment);

  let text = texts.flagDueAdd;
  if (dueDate) {
    const when = relativeDueLabel(dueDate, moment, texts, language);
    text = overdue ? texts.flagDueOverdue(when) : texts.flagDueLabel(when);
  }
  const tone = !dueDate ? "" : overdue ? " mail-due-chip--overdue" : " mail-due-chip--set";

  const choose = (value: number | null) => {
    popover.setOpen(false);
    onSet(value);
  };

  return (
    <div ref={popover.rootRef} className="mail-popover">
      <button
        type="button"
        className={`mail-due-chip${tone}`}
        title={texts.flagDueSet}
        aria-haspopup="menu"
        aria-expanded={popover.open}
        onClick={popover.toggle}
      >
        <CalendarClock size={14} aria-hidden />
        {text}
      </button>
      {popover.open && (
        <div role="menu" aria-label={texts.flagDueSet} className="mail-popover__panel">
          <button
            type="button"
            role="menuitem"
            className="mail-popover__item"
            onClick={() => choose(dueInDays(now(), 0))}
          >
            {texts.flagDueToday}
          </button>
          <button
            type="button"
            role="menuitem"
            className="mail-popover__item"
            onClick={() => choose(dueInDays(now(), 1))}
          >
            {texts.flagDueTomorrow}
          </button>
          <button
            type="button"
            role="menuitem"
            className="mail-popover__item"
            onClick={() => choose(dueInDays(now(), 7))}
          >
            {texts.flagDueNextWeek}
          </button>
          <label className="mail-popover__item mail-popover__date" htmlFor={dateFieldId}>
            {texts.flagDuePick}
            <input
              id={dateFieldId}
              type="date"
              onChange={(event) => {
                const at = dueFromDateField(event.target.value);
                if (at !== null) choose(at);
              }}
            />
          </label>
          {dueDate && (
            <>
              <div role="separator" className="mail-popover__divider" />
              <button
                type="button"
                role="menuitem"
                className="mail-popover__item mail-popover__item--danger"
                onClick={() => choose(null)}
              >
                {texts.flagDueClear}
              </button>
            </>
          )}
        </div>
      )}
    </div>
  );
}
