// The process functions. Loaded only when the update check has installed a
// release.
import { invoke } from "./bridge";

/** Restarts the program, which then runs the newly installed version. */
export async function relaunch(): Promise<void> {
  await invoke("plugin:process|restart");
}
