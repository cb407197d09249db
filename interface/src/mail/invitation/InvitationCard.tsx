// A received invitation or calendar file: its time and place, and what the user can do with it.
import { CalendarDays } from "lucide-react";
import { useState } from "react";
import type { Texts } from "../../i18n/en";
import { Button } from "../../kit/Button";
import { Segmented } from "../../kit/Segmented";
import type { Invitation } from "./readInvitation";
import "./invitation.css";

export interface InvitationCardProps {
  invitation: Invitation;
  texts: Texts;
  locale: string;
  /** Answers an invitation (offered for METHOD:REQUEST). */
  onAnswer: (answer: "accept" | "decline") => Promise<void>;
  /** Adds a calendar file's events (offered when the text is no invitation). */
  onAdd: () => Promise<void>;
}

export function whenText(invitation: Invitation, locale: string): string {
  const { start, end, allDay } = invitation;
  if (allDay) {
    const last = new Date(end.getTime() - 1);
    const format = new Intl.DateTimeFormat(locale, { dateStyle: "full" });
    return last.toDateString() === start.toDateString()
      ? format.format(start)
      : format.formatRange(start, last);
  }
  return new Intl.DateTimeFormat(locale, { dateStyle: "full", timeStyle: "short" }).formatRange(
    start,
    end,
  );
}

type Outcome = "accepted" | "declined" | "added" | "failed" | null;

export function InvitationCard({
  invitation,
  texts: t,
  locale,
  onAnswer,
  onAdd,
}: InvitationCardProps) {
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState<Outcome>(null);
  const [answer, setAnswer] = useState<"accept" | "decline" | null>(null);
  const run = async (action: () => Promise<void>, done: Outcome) => {
    setBusy(true);
    try {
      await action();
      setOutcome(done);
    } catch {
      setOutcome("failed");
      setAnswer(null);
    } finally {
      setBusy(false);
    }
  };
  const cancelled = invitation.method === "CANCEL";
  const isRequest = invitation.method === "REQUEST";
  const heading = cancelled
    ? t.invitationCancelledHeading
    : isRequest
      ? t.invitationHeading
      : t.invitationCalendarHeading;
  const message =
    outcome === "accepted"
      ? t.invitationAccepted
      : outcome === "declined"
        ? t.invitationDeclined
        : outcome === "added"
          ? t.invitationAdded
          : outcome === "failed"
            ? t.invitationFailed
            : null;
  const settled = outcome !== null && outcome !== "failed";
  return (
    <section className="invitation-card" aria-label={heading}>
      <CalendarDays size={20} aria-hidden className="invitation-card__icon" />
      <div className="invitation-card__body">
        <p className="invitation-card__heading">{heading}</p>
        <p className="invitation-card__title">{invitation.summary || "—"}</p>
        <p className="invitation-card__when">{whenText(invitation, locale)}</p>
        {invitation.location && <p className="invitation-card__where">{invitation.location}</p>}
        {invitation.repeats && <p className="invitation-card__meta">{t.invitationRepeats}</p>}
        {invitation.organizer && (
          <p className="invitation-card__meta">{t.invitationOrganizer(invitation.organizer)}</p>
        )}
        {!cancelled && invitation.method !== "REPLY" && !settled && (
          <div className="invitation-card__actions">
            {isRequest ? (
              <Segmented
                label={t.invitationAnswerLabel}
                value={answer}
                disabled={busy}
                options={[
                  { value: "accept", label: t.invitationAccept },
                  { value: "decline", label: t.invitationDecline },
                ]}
                onChange={(choice) => {
                  setAnswer(choice);
                  void run(() => onAnswer(choice), choice === "accept" ? "accepted" : "declined");
                }}
              />
            ) : (
              <Button size="sm" disabled={busy} onClick={() => run(onAdd, "added")}>
                {t.invitationAddToCalendar}
              </Button>
            )}
          </div>
        )}
        {message && (
          <p className="invitation-card__outcome" role="status">
            {message}
          </p>
        )}
      </div>
    </section>
  );
}
