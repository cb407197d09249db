// A failure said in words: the fixed text of the screen and, when the server gave one, its own
// explanation under it (the server speaks English, so the line is marked as such).
import "./FailureNote.css";

export interface FailureNoteProps {
  text: string;
  /** The server's explanation, when it sent one. */
  detail?: string;
  className?: string;
}

export function FailureNote({ text, detail, className }: FailureNoteProps) {
  return (
    <div className={["kit-failure", className ?? ""].filter(Boolean).join(" ")} role="alert">
      <p className="kit-failure-text">{text}</p>
      {detail && (
        <p className="kit-failure-detail" lang="en">
          {detail}
        </p>
      )}
    </div>
  );
}
