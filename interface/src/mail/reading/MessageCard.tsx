// One message of the open conversation: folded to a line, or unfolded with its header,
// recipients, body (quotes folded away) and attachments.
import { ChevronDown, Ellipsis, ImageOff, Paperclip, ShieldCheck } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import {
  fileAttachments,
  inlineParts,
  type EmailAddress,
  type FullEmail,
} from "../../api/messages";
import { useTexts } from "../../i18n/locale-store";
import { Avatar } from "../../kit/Avatar";
import { formatShortDate } from "../../kit/formatShortDate";
import { senderLabel } from "../../kit/senderLabel";
import { Spinner } from "../../kit/Spinner";
import { subjectLabel } from "../../kit/subjectLabel";
import { MessageInvitation } from "../invitation/MessageInvitation";
import { AttachmentCard } from "./AttachmentCard";
import { MessageFrame } from "./MessageFrame";
import { shownBody } from "./plainText";
import { splitQuotedHtml, splitQuotedText } from "./quotes";
import { dataUrlOf, replaceCids } from "./safeHtml";
import { useSanitized } from "./useSanitized";
import { isSenderVerified } from "./verification";

export interface MessageCardProps {
  email: FullEmail;
  expanded: boolean;
  /** The signed-in user's address, lower-cased. */
  me: string | null;
  onToggle: () => void;
  download: (blobId: string, name: string) => Promise<Blob>;
  /** Opens the raw message (offered when the body could not be shown whole). */
  onShowOriginal?: () => void;
}

export function recipientText(
  list: EmailAddress[] | null | undefined,
  me: string | null,
  meWord: string,
): string {
  return (list ?? [])
    .map((r) => {
      if (me !== null && r.email.toLowerCase() === me) return meWord;
      return r.name ? r.name : r.email;
    })
    .join(", ");
}

export function MessageCard(props: MessageCardProps) {
  const { email, expanded, onToggle } = props;
  const t = useTexts();
  const sender = senderLabel(email);
  const date = formatShortDate(email.receivedAt);
  if (!expanded) {
    return (
      <article className="mail-card mail-card--folded">
        <button type="button" className="mail-card__fold" onClick={onToggle}>
          <Avatar name={sender} email={email.from?.[0]?.email} size="sm" />
          <span className="mail-card__sender">{sender}</span>
          <span className="mail-card__preview">{email.preview}</span>
          {email.hasAttachment && <Paperclip size={14} aria-label={t.attachments} />}
          <span className="mail-card__date">{date}</span>
        </button>
      </article>
    );
  }
  return <UnfoldedCard {...props} sender={sender} date={date} />;
}

function UnfoldedCard({
  email,
  me,
  onToggle,
  download,
  onShowOriginal,
  sender,
  date,
}: MessageCardProps & { sender: string; date: string }) {
  const t = useTexts();
  const [recipientsOpen, setRecipientsOpen] = useState(false);
  const [quotedShown, setQuotedShown] = useState(false);
  const [remoteImages, setRemoteImages] = useState(false);
  const [images, setImages] = useState<ReadonlyMap<string, string>>(() => new Map());

  const body = useMemo(() => shownBody(email), [email]);
  // The page may hand a new function on each render; the downloads follow the message only.
  const downloadRef = useRef(download);
  useEffect(() => {
    downloadRef.current = download;
  }, [download]);
  const split = useMemo(() => {
    if (body.kind === "text") return splitQuotedText(body.text);
    if (body.kind === "html") return splitQuotedHtml(body.html);
    return null;
  }, [body]);

  // Inline images: the parts with a content id that the HTML refers to, one download at a time.
  useEffect(() => {
    if (body.kind !== "html") return;
    const lower = body.html.toLowerCase();
    const wanted = inlineParts(email).filter(
      (part) => part.cid && lower.includes(`cid:${part.cid.toLowerCase()}`),
    );
    if (wanted.length === 0) return;
    let live = true;
    void (async () => {
      const found = new Map<string, string>();
      for (const part of wanted) {
        try {
          const blob = await downloadRef.current(part.blobId, part.name || "image");
          if (!live) return;
          found.set((part.cid as string).toLowerCase(), await dataUrlOf(blob));
        } catch {
          // A missing image shows as missing.
        }
      }
      if (live && found.size > 0) setImages(found);
    })();
    return () => {
      live = false;
    };
  }, [email, body]);

  const mainHtml = body.kind === "html" && split ? replaceCids(split.main, images) : null;
  const quotedHtml =
    body.kind === "html" && split?.quoted && quotedShown ? replaceCids(split.quoted, images) : null;
  const mainFrame = useSanitized(mainHtml, remoteImages);
  const quotedFrame = useSanitized(quotedHtml, remoteImages);
  const blocked = (mainFrame?.blockedImages ?? 0) + (quotedFrame?.blockedImages ?? 0);

  const first = email.from?.[0];
  const files = fileAttachments(email);
  const rows: [string, EmailAddress[] | null][] = [
    [t.toLabel, email.to],
    [t.ccLabel, email.cc],
    [t.bccLabel, email.bcc],
  ];
  const toLine = recipientText(email.to, me, t.recipientMe);

  return (
    <article className="mail-card mail-card--open" aria-label={sender}>
      <header className="mail-card__header">
        <Avatar name={sender} email={first?.email} size="md" />
        <button type="button" className="mail-card__who" onClick={onToggle}>
          <span className="mail-card__sender">{sender}</span>
          {first?.email && first.email !== sender && (
            <span className="mail-card__address">&lt;{first.email}&gt;</span>
          )}
          {isSenderVerified(email) && (
            <span className="mail-card__verified" title={t.senderVerifiedTitle}>
              <ShieldCheck size={14} aria-hidden />
              {t.senderVerified}
            </span>
          )}
          {email.hasAttachment && <Paperclip size={14} aria-hidden />}
          <span className="mail-card__date">{date}</span>
        </button>
      </header>
      <div className="mail-card__recipients">
        <button
          type="button"
          className="mail-card__to"
          aria-expanded={recipientsOpen}
          onClick={() => setRecipientsOpen((open) => !open)}
        >
          {t.toLabel} {toLine === "" ? t.recipientsNone : toLine}
          <ChevronDown
            size={14}
            aria-hidden
            className={
              recipientsOpen ? "mail-card__caret mail-card__caret--open" : "mail-card__caret"
            }
          />
        </button>
        {recipientsOpen && (
          <dl className="mail-card__details">
            {rows
              .filter(([, list]) => list && list.length > 0)
              .map(([label, list]) => (
                <div key={label}>
                  <dt>{label}</dt>
                  <dd>{recipientText(list, me, t.recipientMe)}</dd>
                </div>
              ))}
          </dl>
        )}
      </div>
      {blocked > 0 && !remoteImages && (
        <div className="mail-card__images">
          <ImageOff size={14} aria-hidden />
          <span>{t.mailImagesBlocked}</span>
          <button type="button" className="mail-card__link" onClick={() => setRemoteImages(true)}>
            {t.mailShowImages}
          </button>
        </div>
      )}
      {body.kind === "text" && split && <pre className="mail-card__text">{split.main}</pre>}
      {body.kind === "html" &&
        (mainFrame ? (
          <MessageFrame source={mainFrame} title={subjectLabel(email)} />
        ) : (
          <div className="mail-card__pending">
            <Spinner size={20} />
          </div>
        ))}
      {split?.quoted && (
        <>
          <button
            type="button"
            className="mail-card__quoted-toggle"
            aria-expanded={quotedShown}
            onClick={() => setQuotedShown((shown) => !shown)}
          >
            <Ellipsis size={14} aria-hidden />
            {t.showQuoted}
          </button>
          {quotedShown && body.kind === "text" && (
            <pre className="mail-card__text mail-card__quoted">{split.quoted}</pre>
          )}
          {quotedShown &&
            body.kind === "html" &&
            (quotedFrame ? (
              <MessageFrame source={quotedFrame} title={t.showQuoted} />
            ) : (
              <Spinner size={20} />
            ))}
        </>
      )}
      {body.kind !== "none" && body.truncated && (
        <p className="mail-card__truncated">
          {t.mailBodyTruncated}{" "}
          {onShowOriginal && (
            <button type="button" className="mail-card__link" onClick={onShowOriginal}>
              {t.showOriginal}
            </button>
          )}
        </p>
      )}
      {body.kind === "none" && files.length === 0 && (
        <p className="mail-card__preview-only">{email.preview}</p>
      )}
      <MessageInvitation email={email} download={download} />
      {files.length > 0 && (
        <div className="mail-card__files">
          {files.map((file) => (
            <AttachmentCard
              key={file.partId ?? file.blobId}
              attachment={file}
              download={download}
            />
          ))}
        </div>
      )}
    </article>
  );
}
