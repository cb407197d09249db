// The isolated frame that shows sanitised HTML: no scripts, no same-origin rights, no forms, no
// network (its content policy), links opening in a new top-level window without opener.
import type { FrameSource } from "./useSanitized";

/**
 * The frame's sandbox: every right withheld but pop-ups, which only links use (each link carries
 * target=_blank and rel=noopener), so that a click opens outside instead of navigating the frame.
 * In the desktop window a new window is refused and its address handed to the system browser.
 */
export const FRAME_SANDBOX = "allow-popups allow-popups-to-escape-sandbox";

export function MessageFrame({ source, title }: { source: FrameSource; title: string }) {
  return (
    <iframe
      className="mail-card__frame"
      title={title}
      sandbox={FRAME_SANDBOX}
      srcDoc={source.srcdoc}
      referrerPolicy="no-referrer"
      // Remote images the reader chose to see load without cookies where the browser can.
      {...{ credentialless: "" }}
    />
  );
}
