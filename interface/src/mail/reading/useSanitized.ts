// Sanitising a message's HTML after the card has painted, so that opening a big message shows
// its header at once and the work never runs inside React's render.
import { useEffect, useState } from "react";
import { messageFrameDocument, sanitizeMailHtml } from "./safeHtml";

export interface FrameSource {
  srcdoc: string;
  blockedImages: number;
}

/** The frame document of `html` (none while it is being made, or when html is none). */
export function useSanitized(html: string | null, remoteImages: boolean): FrameSource | null {
  const [result, setResult] = useState<{
    html: string;
    remoteImages: boolean;
    source: FrameSource;
  } | null>(null);
  useEffect(() => {
    if (html === null) return;
    let live = true;
    // A task of its own, after the browser painted what is already there.
    const timer = setTimeout(() => {
      const clean = sanitizeMailHtml(html, { remoteImages });
      if (live)
        setResult({
          html,
          remoteImages,
          source: {
            srcdoc: messageFrameDocument(clean.html, remoteImages),
            blockedImages: clean.blockedImages,
          },
        });
    }, 0);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [html, remoteImages]);
  // While a new version is made (inline images arrived, images shown) the last one stays.
  return html === null || result === null ? null : result.source;
}
