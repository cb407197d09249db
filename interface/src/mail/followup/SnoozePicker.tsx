import { Clock } from "lucide-react";
import { useLocale, useTexts } from "../../i18n/locale-store";
import { IconButton } from "../../kit/IconButton";
import { snoozeChoices } from "./timeRules";
import { usePopover } from "./usePopover";
import "./followup.css";

export interface SnoozePickerProps {
  /** Called once per choice with the moment in Unix seconds. */
  onPick: (until: number) => void;
  /** The small variant, for the list's bulk bar. */
  compact?: boolean;
  /** The current moment; the clock when left out. */
  now?: () => Date;
}

/** A clock button that offers four moments to snooze until. */
export function SnoozePicker({
  onPick,
  compact = false,
  now = () => new Date(),
}: SnoozePickerProps) {
  const texts = useTexts();
  const { language } = useLocale();
  const popover = usePopover();
  // Computed when the menu is drawn, so that "Later today" follows the clock.
  const choices = popover.open ? snoozeChoices(now(), texts, language) : [];

  return (
    <div ref={popover.rootRef} className="mail-popover">
      <IconButton
        label={texts.snooze}
        icon={Clock}
        size={compact ? "sm" : "md"}
        active={popover.open}
        aria-pressed={undefined}
        aria-haspopup="menu"
        aria-expanded={popover.open}
        onClick={popover.toggle}
      />
      {popover.open && (
        <div
          role="menu"
          aria-label={texts.snoozeUntil}
          className="mail-popover__panel mail-popover__panel--end"
        >
          <div className="mail-popover__heading">{texts.snoozeUntil}</div>
          {choices.map((choice) => (
            <button
              key={choice.key}
              type="button"
              role="menuitem"
              className="mail-popover__item"
              onClick={() => {
                popover.setOpen(false);
                onPick(choice.at);
              }}
            >
              <span>{choice.label}</span>
              <span className="mail-popover__when">{choice.when}</span>
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
