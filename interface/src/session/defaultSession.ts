// The interface's one token state, over the transport and base URL chosen at start.
import { isDesktopHost } from "../host/bridge";
import { keyring } from "../host/keyring";
import { serverBaseUrl, transportFetch } from "../host/transport";
import { refreshTokenKey, RefreshTokenStore } from "./refreshTokenStore";
import {
  EncryptedStorageSlot,
  FallbackSlot,
  indexedDbKeyVault,
  KeyringSlot,
  type SecretSlot,
} from "./secretSlots";
import { SessionCore } from "./sessionCore";

/**
 * Persistent store: the OS keyring inside the desktop host, else local storage encrypted with
 * a non-extractable key. Session store: session storage, encrypted alike (kept in memory when no
 * key can be kept). Nothing is ever written in clear.
 */
export function createRefreshTokenStore(): RefreshTokenStore {
  const vault = indexedDbKeyVault();
  const persistent: SecretSlot = isDesktopHost()
    ? new KeyringSlot(keyring, refreshTokenKey)
    : new EncryptedStorageSlot(() => window.localStorage, refreshTokenKey, vault);
  const session = new FallbackSlot(
    new EncryptedStorageSlot(() => window.sessionStorage, refreshTokenKey, vault),
  );
  return new RefreshTokenStore(persistent, session);
}

let instance: SessionCore | null = null;

export function getDefaultSession(): SessionCore {
  instance ??= new SessionCore({
    baseUrl: serverBaseUrl,
    fetch: (url, init) => transportFetch(url, init),
    store: createRefreshTokenStore(),
  });
  return instance;
}
