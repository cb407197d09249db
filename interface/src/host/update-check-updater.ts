// The updater's interface-side functions. Loaded only when the update check
// runs, so a browser session never fetches this file.
import { HostChannel, HostResource, invoke } from "./bridge";

/** What "plugin:updater|check" answers when a newer release is published. */
export interface UpdateRecord {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
  rawJson: Record<string, unknown>;
}

/** Download progress as the host reports it on the `onEvent` channel. */
export type DownloadEvent =
  | { event: "Started"; data: { contentLength: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

/** A newer release, held by the host until closed. */
export class Update extends HostResource {
  readonly currentVersion: string;
  readonly version: string;
  readonly date: string | null;
  readonly body: string | null;
  readonly rawJson: Record<string, unknown>;

  constructor(record: UpdateRecord) {
    super(record.rid);
    this.currentVersion = record.currentVersion;
    this.version = record.version;
    this.date = record.date;
    this.body = record.body;
    this.rawJson = record.rawJson;
  }

  /** Downloads the package, has the host verify its signature and installs it. */
  async downloadAndInstall(onEvent: (event: DownloadEvent) => void = () => {}): Promise<void> {
    const channel = new HostChannel<DownloadEvent>(onEvent);
    await invoke("plugin:updater|download_and_install", { onEvent: channel, rid: this.rid });
  }
}

/** Asks the host's updater for a release newer than the running one. */
export async function check(): Promise<Update | null> {
  const record = await invoke<UpdateRecord | null>("plugin:updater|check", {});
  return record ? new Update(record) : null;
}
