// Sanitising a message's HTML after the card has painted, in slices of a few milliseconds, so
// that opening even a very large message shows its header at once and never freezes the page.
import { useEffect, useState } from "react";
import { messageFrameDocument, sanitizeMailHtmlInSlices } from "./safeHtml";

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
    void sanitizeMailHtmlInSlices(html, { remoteImages }, () => !live).then((clean) => {
      if (live && clean)
        setResult({
          html,
          remoteImages,
          source: {
            srcdoc: messageFrameDocument(clean.html, remoteImages),
            blockedImages: clean.blockedImages,
          },
        });
    });
    return () => {
      live = false;
    };
  }, [html, remoteImages]);
  // While a new version is made (inline images arrived, images shown) the last one stays.
  return html === null || result === null ? null : result.source;
}
