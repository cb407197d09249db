// The invitation card of a message: finds its calendar part, reads it, and answers through the
// workspace client.
import { useEffect, useState } from "react";
import type { EmailBodyPart, FullEmail } from "../../api/messages";
import { useWorkspace } from "../../api/WorkspaceProvider";
import { useLocale, useTexts } from "../../i18n/locale-store";
import { InvitationCard } from "./InvitationCard";
import { isCalendarPart, readInvitation, type Invitation } from "./readInvitation";

const deviceZone = () => Intl.DateTimeFormat().resolvedOptions().timeZone || "UTC";

type Download = (blobId: string, name: string) => Promise<Blob>;

/** Nothing for a message without a calendar; the card for one with. */
export function MessageInvitation({ email, download }: { email: FullEmail; download: Download }) {
  const part = (email.attachments ?? []).find(isCalendarPart);
  if (!part) return null;
  return <CalendarPartCard key={part.blobId} email={email} part={part} download={download} />;
}

function CalendarPartCard({
  email,
  part,
  download,
}: {
  email: FullEmail;
  part: EmailBodyPart;
  download: Download;
}) {
  const { client } = useWorkspace();
  const t = useTexts();
  const { language } = useLocale();
  const [invitation, setInvitation] = useState<Invitation | null>(null);
  const [loadPart] = useState(() => () => download(part.blobId, part.name || "invite.ics"));
  useEffect(() => {
    let live = true;
    loadPart()
      .then((blob) => blob.text())
      .then((text) => {
        if (live) setInvitation(readInvitation(text));
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [loadPart]);
  if (!invitation) return null;
  const partId = part.partId ?? undefined;
  return (
    <InvitationCard
      invitation={invitation}
      texts={t}
      locale={language}
      onAnswer={(answer) => client.answerInvitation(email.id, answer, deviceZone(), partId)}
      onAdd={async () => {
        await client.addEventsFromMessage(email.id, deviceZone(), partId);
      }}
    />
  );
}
