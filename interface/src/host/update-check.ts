// The update at start-up: inside the desktop host, install a newer signed
// release without asking and restart into it. Runs in the background; any
// failure is one warning in the developer log and the session carries on.
import { isDesktopHost } from "./bridge";

export const UPDATE_CHECK_WARNING = "corvane: update check failed";

async function checkInstallAndRestart(): Promise<void> {
  const { check } = await import("./update-check-updater");
  const update = await check();
  if (!update) return;
  await update.downloadAndInstall();
  const { relaunch } = await import("./update-check-process");
  await relaunch();
}

/** Started once at boot and not awaited; does nothing in an ordinary browser. */
export function UpdateCheck(): void {
  if (!isDesktopHost()) return;
  checkInstallAndRestart().catch((error: unknown) => {
    console.warn(UPDATE_CHECK_WARNING, error);
  });
}
