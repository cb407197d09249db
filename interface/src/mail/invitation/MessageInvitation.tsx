// The invitation card of a message: finds its calendar part, reads it, and answers through the
// workspace client.
import { useEffect, useState } from "react";
import type { FullEmail } from "../../api/messages";
import { useWorkspace } from "../../api/WorkspaceProvider";
import { useLocale, useTexts } from "../../i18n/locale-store";
import { InvitationCard } from "./InvitationCard";
import { isCalendarPart, readInvitation, type Invitation } from "./readInvitation";

const deviceZone = () => Intl.DateTimeFormat().resolvedOptions().timeZone || "UTC";

export function MessageInvitation({
  email,
  download,
}: {
  email: FullEmail;
  download: (blobId: string, name: string) => Promise<Blob>;
}) {
  const { client } = useWorkspace();
  const t = useTexts();
  const { language } = useLocale();
  const part = (email.attachments ?? []).find(isCalendarPart);
  const [invitation, setInvitation] = useState<Invitation | null>(null);
  useEffect(() => {
    if (!part) return;
    let live = true;
    download(part.blobId, part.name || "invite.ics")
      .then((blob) => blob.text())
      .then((text) => {
        if (live) setInvitation(readInvitation(text));
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [part?.blobId]); // eslint-disable-line react-hooks/exhaustive-deps
  if (!part || !invitation) return null;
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
