// The one script the print document may run. It lives in a sandboxed frame with an opaque
// origin: it cannot reach the app's storage, cookies or DOM. Its content policy lets through
// only the script carrying this document's nonce, so markup from a message can run nothing
// even if it slipped past sanitising. (Message frames run no script at all.)

/** A fresh nonce for the script of one document. */
export function scriptNonce(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(18));
  return btoa(String.fromCharCode(...bytes));
}

/** Prints the document once it has loaded. */
export const PRINT_SCRIPT = 'addEventListener("load",function(){print();});';

/**
 * The hash of `PRINT_SCRIPT`. The print frame inherits the interface's own policy, which allows
 * no inline script but this one: the server's and the desktop host's policies name this hash, so
 * a change to the script must change it there too.
 */
export const PRINT_SCRIPT_HASH = "sha256-z+D7CGy/09ORiV7GZXNdzes4fz/iagyWkL3CSArdx9E=";

/** The script element of a document whose policy allows only `nonce`. */
export function scriptElement(source: string, nonce: string): string {
  return `<script nonce="${nonce}">${source}</script>`;
}
