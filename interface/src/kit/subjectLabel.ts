import { currentTexts } from "../i18n/locale-store";

/** The subject, or "(no subject)" (in the current language) when it is missing or blank. */
export function subjectLabel(message: { subject?: string | null }): string {
  const subject = message.subject;
  return subject && subject.trim() ? subject : currentTexts().mailNoSubject;
}
