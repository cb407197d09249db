// Where the refresh token lives: the persistent store when the user asked to be remembered,
// else the session store. The key is only ever in one of the two.
import type { SecretSlot } from "./secretSlots";

export const refreshTokenKey = "kiv.rt";

export class RefreshTokenStore {
  readonly persistent: SecretSlot;
  readonly session: SecretSlot;

  constructor(persistent: SecretSlot, session: SecretSlot) {
    this.persistent = persistent;
    this.session = session;
  }

  /** The stored token: the persistent store first, then the session store. */
  async read(): Promise<string | null> {
    return (await this.persistent.get()) ?? (await this.session.get());
  }

  /**
   * Stores the token and removes it from the other store. When the persistent store cannot
   * hold it (no keyring reachable), it is kept for this session only.
   */
  async write(token: string, remember: boolean): Promise<void> {
    if (remember) {
      try {
        await this.persistent.set(token);
        await this.session.remove();
        return;
      } catch {
        // fall through: session only
      }
    }
    await this.session.set(token);
    await this.persistent.remove();
  }

  async clear(): Promise<void> {
    await Promise.all([this.persistent.remove(), this.session.remove()]);
  }

  /** Whether the persistent store holds the key. */
  isRemembered(): Promise<boolean> {
    return this.persistent.has();
  }
}
