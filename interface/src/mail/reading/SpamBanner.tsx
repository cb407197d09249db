// Why a message in Junk may have been judged spam, and the way back to the inbox.
import { ShieldAlert } from "lucide-react";
import type { AuthenticationResult, EmailAddress } from "../../api/messages";
import { useTexts } from "../../i18n/locale-store";
import { Button } from "../../kit/Button";
import { senderDomain, spamReasons } from "./verification";

export interface SpamBannerProps {
  auth: AuthenticationResult | null | undefined;
  from: readonly EmailAddress[] | null | undefined;
  onNotSpam: () => void;
}

export function SpamBanner({ auth, from, onNotSpam }: SpamBannerProps) {
  const t = useTexts();
  const reasons = spamReasons(auth, senderDomain(from), t);
  return (
    <div className="mail-spam" role="alert">
      <ShieldAlert size={20} aria-hidden className="mail-spam__icon" />
      <div className="mail-spam__text">
        <strong>{t.spamBannerTitle}</strong>
        {reasons.length > 0 ? (
          <ul>
            {reasons.map((reason) => (
              <li key={reason}>{reason}</li>
            ))}
          </ul>
        ) : (
          <p>{t.spamReasonNone}</p>
        )}
        <p className="mail-spam__hint">{t.spamBannerHint}</p>
      </div>
      <Button variant="secondary" size="sm" onClick={onNotSpam}>
        {t.notSpam}
      </Button>
    </div>
  );
}
