// The one server base URL and request function of the interface, chosen once
// when the interface starts: inside the desktop host the build-time default
// server and hostFetch; in a browser the page's own origin and its fetch.
import { getHostBridge } from "./bridge";
import { hostFetch } from "./fetch";
import { browserFetchWithProgress } from "./uploadProgress";

export type TransportFetch = (input: RequestInfo | URL, init?: RequestInit) => Promise<Response>;

const bridge = getHostBridge();

/** Every server address in the interface is this followed by an absolute path. */
export const serverBaseUrl: string = bridge
  ? bridge.serverBaseUrl.replace(/\/+$/, "")
  : window.location.origin;

export const transportFetch: TransportFetch = bridge
  ? hostFetch
  : browserFetchWithProgress((input, init) => window.fetch(input, init));
