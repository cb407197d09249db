// The one script an isolated document of ours may run, and the messages it sends to the page.
// Message and print documents live in sandboxed frames with an opaque origin: they cannot reach
// the app's storage, cookies or DOM. Their content policy lets through only the script carrying
// this document's nonce, so markup from a message can run nothing even if it slipped past
// sanitising. The page believes a message only from the frame it made, and only its shape.

/** The tallest a message frame grows; past it the frame scrolls inside. */
export const FRAME_MAX_HEIGHT = 200_000;
/** The frame's height before its document has reported one. */
export const FRAME_MIN_HEIGHT = 48;

/** A fresh nonce for the script of one document. */
export function scriptNonce(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(18));
  return btoa(String.fromCharCode(...bytes));
}

/** Reports the document's height to the page whenever it changes. */
export const HEIGHT_SCRIPT =
  "(function(){var last=-1;function send(){" +
  "var h=Math.ceil(document.documentElement.getBoundingClientRect().height);" +
  'if(h!==last){last=h;parent.postMessage({frameHeight:h},"*");}}' +
  'new ResizeObserver(send).observe(document.documentElement);addEventListener("load",send);})();';

/** Prints the document once it has loaded. */
export const PRINT_SCRIPT = 'addEventListener("load",function(){print();});';

/** The script element of a document whose policy allows only `nonce`. */
export function scriptElement(source: string, nonce: string): string {
  return `<script nonce="${nonce}">${source}</script>`;
}

/**
 * True when `event` comes from the document shown in `frame`: the very window of that frame,
 * with the opaque origin a sandboxed document has.
 */
export function isFromFrame(event: MessageEvent, frame: HTMLIFrameElement | null): boolean {
  return frame !== null && event.source === frame.contentWindow && event.origin === "null";
}

/** The height a message frame reported, kept within bounds; null for anything else. */
export function frameHeightOf(data: unknown): number | null {
  if (typeof data !== "object" || data === null || !Object.hasOwn(data, "frameHeight")) return null;
  const height = (data as { frameHeight: unknown }).frameHeight;
  if (typeof height !== "number" || !Number.isFinite(height)) return null;
  return Math.min(FRAME_MAX_HEIGHT, Math.max(FRAME_MIN_HEIGHT, Math.ceil(height)));
}
