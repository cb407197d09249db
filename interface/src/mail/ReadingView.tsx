// A small reading view: the open conversation's subject, senders and plain text.
import { ArrowLeft } from "lucide-react";
import { useTexts } from "../i18n/locale-store";
import { IconButton } from "../kit/IconButton";
import { senderLabel } from "../kit/senderLabel";
import { Spinner } from "../kit/Spinner";
import { subjectLabel } from "../kit/subjectLabel";
import { textBodyOf } from "../api/messages";
import type { ThreadMessage } from "./state/mailData";

export interface ThreadState {
  status: "idle" | "loading" | "ready" | "error";
  messages: ThreadMessage[];
  reload: () => void;
}

export interface ReadingViewProps {
  thread: ThreadState;
  onBack?: () => void;
}

export function ReadingView({ thread, onBack }: ReadingViewProps) {
  const t = useTexts();
  const latest = thread.messages[thread.messages.length - 1];
  return (
    <section
      className="mail-reading"
      aria-label={latest ? subjectLabel(latest) : t.mailSelectPrompt}
    >
      {onBack && (
        <div className="mail-reading__bar">
          <IconButton icon={ArrowLeft} label={t.composeBack} size="sm" onClick={onBack} />
        </div>
      )}
      {thread.status === "idle" && <p className="mail-reading__prompt">{t.mailSelectPrompt}</p>}
      {thread.status === "loading" && thread.messages.length === 0 && (
        <div className="mail-reading__prompt">
          <Spinner size={24} label={t.mailLoading} />
        </div>
      )}
      {thread.status === "error" && (
        <div className="mail-reading__prompt" role="alert">
          <p>{t.mailListError}</p>
          <button type="button" onClick={thread.reload}>
            {t.mailRetry}
          </button>
        </div>
      )}
      {latest && (
        <article className="mail-reading__thread">
          <h2 className="mail-reading__subject">{subjectLabel(latest)}</h2>
          {thread.messages.map((message) => (
            <div key={message.id} className="mail-reading__message">
              <div className="mail-reading__from">{senderLabel(message)}</div>
              <pre className="mail-reading__text">{textBodyOf(message) ?? message.preview}</pre>
            </div>
          ))}
        </article>
      )}
    </section>
  );
}
