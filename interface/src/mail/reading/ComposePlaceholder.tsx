// Holds the compose context that the mail page hands over until the compose window takes it:
// shows what would be written and lets the user close it.
import type { ComposeContext } from "../compose/composeContext";
import { useTexts } from "../../i18n/locale-store";
import { Button } from "../../kit/Button";

export function ComposePlaceholder({
  context,
  onClose,
}: {
  context: ComposeContext;
  onClose: () => void;
}) {
  const t = useTexts();
  const title =
    context.mode === "reply"
      ? t.composeReplyTitle
      : context.mode === "replyAll"
        ? t.composeReplyAllTitle
        : context.mode === "forward"
          ? t.composeForwardTitle
          : t.composeTitle;
  const subject = context.subject ?? context.replyTo?.subject ?? "";
  return (
    <div className="mail-compose-placeholder" role="dialog" aria-label={title}>
      <strong>{title}</strong>
      {context.to && context.to.length > 0 && (
        <div>
          {t.composeTo}: {context.to.map((r) => r.email).join(", ")}
        </div>
      )}
      {subject && (
        <div>
          {t.composeSubject}: {subject}
        </div>
      )}
      {context.attachments?.map((a) => (
        <div key={a.blobId}>{a.name}</div>
      ))}
      <Button size="sm" variant="ghost" onClick={onClose}>
        {t.composeDiscard}
      </Button>
    </div>
  );
}
