// The isolated frame that shows sanitised HTML: an opaque origin without same-origin rights,
// forms or navigation of the page, a content policy that fetches nothing and runs only the
// document's own sizing script, and links opening in a new top-level window without opener.
// The frame takes the height its document reports, so a long message scrolls with the pane.
import { useEffect, useRef, useState } from "react";
import { FRAME_MIN_HEIGHT, frameHeightOf, isFromFrame } from "./isolatedDocument";
import type { FrameSource } from "./useSanitized";

/**
 * The frame's sandbox: scripts, which the document's content policy limits to its sizing
 * script, and pop-ups, which only links use (each link carries target=_blank and rel=noopener),
 * so that a click opens outside instead of navigating the frame. Never same-origin: the
 * document must not reach the app's storage. In the desktop window a new window is refused and
 * its address handed to the system browser.
 */
export const FRAME_SANDBOX = "allow-scripts allow-popups allow-popups-to-escape-sandbox";

export function MessageFrame({ source, title }: { source: FrameSource; title: string }) {
  const frame = useRef<HTMLIFrameElement>(null);
  const [height, setHeight] = useState<number | null>(null);
  useEffect(() => {
    const onMessage = (event: MessageEvent) => {
      if (!isFromFrame(event, frame.current)) return;
      const reported = frameHeightOf(event.data);
      if (reported !== null) setHeight(reported);
    };
    window.addEventListener("message", onMessage);
    return () => window.removeEventListener("message", onMessage);
  }, []);
  return (
    <iframe
      ref={frame}
      className="mail-card__frame"
      title={title}
      sandbox={FRAME_SANDBOX}
      srcDoc={source.srcdoc}
      referrerPolicy="no-referrer"
      style={{ height: height ?? FRAME_MIN_HEIGHT }}
      // Remote images the reader chose to see load without cookies where the browser can.
      {...{ credentialless: "" }}
    />
  );
}
