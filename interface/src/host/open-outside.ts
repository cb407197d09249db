// Opening an outside address (http, https, mailto) in the user's default
// program. Inside the desktop host this is the only way out of the window.
import { getHostBridge, invoke } from "./bridge";

const OUTSIDE = /^(https?:\/\/|mailto:)/i;

/** True for the addresses openOutside accepts. */
export function isOutsideAddress(url: string): boolean {
  return OUTSIDE.test(url);
}

/** Opens `url` outside; rejects for other schemes or when nothing could open it. */
export async function openOutside(url: string): Promise<void> {
  if (!isOutsideAddress(url)) throw new Error(`only http, https and mailto addresses open outside`);
  if (getHostBridge()) {
    await invoke("plugin:desktop|open_outside", { url });
    return;
  }
  window.open(url, "_blank", "noopener,noreferrer");
}
