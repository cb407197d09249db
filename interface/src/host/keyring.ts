// The system keyring, reachable only inside the desktop host. Every call fails
// when no keyring service answers; callers then keep secrets for the session.
import { invoke } from "./bridge";

export const keyring = {
  /** The stored value, or null when nothing is stored under `key`. */
  get(key: string): Promise<string | null> {
    return invoke<string | null>("plugin:keyring|get", { key });
  },
  async set(key: string, value: string): Promise<void> {
    await invoke("plugin:keyring|set", { key, value });
  },
  async delete(key: string): Promise<void> {
    await invoke("plugin:keyring|delete", { key });
  },
};
