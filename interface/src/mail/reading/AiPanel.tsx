// The AI part of the reading pane: the conversation's summary box and the suggested replies,
// shown only while the session offers AI and there is something to show.
import { Sparkles } from "lucide-react";
import type { FullEmail } from "../../api/messages";
import { useTexts } from "../../i18n/locale-store";
import { useThreadAi, type ThreadAiClient } from "./useThreadAi";
import "./aiPanel.css";

export interface AiPanelProps {
  client: ThreadAiClient;
  /** The open conversation, oldest first; null while it loads. */
  messages: readonly FullEmail[] | null;
  /** The user's address, lower-cased. */
  me: string | null;
  onSmartReply: (text: string) => void;
}

export function AiPanel({ client, messages, me, onSmartReply }: AiPanelProps) {
  const t = useTexts();
  const { summary, suggestions } = useThreadAi(client, messages, me);
  return (
    <>
      {summary.kind !== "off" && (
        <section className="mail-ai-summary" aria-live="polite" aria-label={t.kivSummary}>
          <h3 className="mail-ai-summary__head">
            <Sparkles size={14} aria-hidden />
            {t.kivSummary}
          </h3>
          {summary.kind === "loading" ? (
            <p className="mail-ai-summary__pending">{t.summaryPending}</p>
          ) : (
            <p className="mail-ai-summary__text">{summary.text}</p>
          )}
        </section>
      )}
      {suggestions.length > 0 && (
        <div className="mail-ai-replies" role="group" aria-label={t.smartReplies}>
          <span className="mail-ai-replies__label">
            <Sparkles size={14} aria-hidden />
            {t.smartReplies}
          </span>
          {suggestions.map((text, i) => (
            <button
              key={`${i}-${text}`}
              type="button"
              className="mail-ai-replies__button"
              title={text}
              onClick={() => onSmartReply(text)}
            >
              {text}
            </button>
          ))}
        </div>
      )}
    </>
  );
}
